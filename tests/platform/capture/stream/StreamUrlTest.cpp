// Credentials in camera URLs never reach what the program shows, logs or prints.
#include <gtest/gtest.h>

#include "platform/capture/stream/StreamUrl.h"

using qv::capture::IsLocalFileUrl;
using qv::capture::RedactText;
using qv::capture::RedactUrl;

TEST(StreamUrl, RedactsUserInformationAndSecretParameters) {
    const std::pair<const char*, const char*> cases[] = {
        {"rtsp://admin:hunter2@192.168.1.20:554/stream1", "rtsp://***@192.168.1.20:554/stream1"},
        {"rtsp://admin@cam/live", "rtsp://***@cam/live"},
        // Unescaped "@", "/" and "?" in a password: over-redact rather than leak.
        {"rtsp://admin:p@ss@cam/live", "rtsp://***@cam/live"},
        {"rtsp://admin:pa/ss@cam/live", "rtsp://***@cam/live"},
        {"http://admin:pa?ss@cam/video.mjpg", "http://***@cam/video.mjpg"},
        {"rtsp://admin:pa#ss@cam/live", "rtsp://***@cam/live"},
        {"http://cam/videostream.cgi?user=admin&pwd=12345&rate=0",
         "http://cam/videostream.cgi?user=admin&pwd=***&rate=0"},
        {"http://cam/snap?Password=x;token=abc#frag",
         "http://cam/snap?Password=***;token=***#frag"},
        {"HTTPS://u:p@host/live.m3u8?sig=zz", "HTTPS://***@host/live.m3u8?sig=***"},
        // Nothing secret: unchanged.
        {"rtsp://cam.local:8554/live", "rtsp://cam.local:8554/live"},
        {"http://cam/a?mode=1&key", "http://cam/a?mode=1&key"},
        {"/home/me/videos/porch.mp4", "/home/me/videos/porch.mp4"},
        {"", ""},
        {"://x@y", "://x@y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RedactUrl(in), out) << in;
}

TEST(StreamUrl, RedactsEveryUrlInAMessage) {
    EXPECT_EQ(RedactText("Connection to rtsp://a:b@h:554/x failed; retry \"http://c:d@e/f\"\n"),
              "Connection to rtsp://***@h:554/x failed; retry \"http://***@e/f\"\n");
    EXPECT_EQ(RedactText("no url here"), "no url here");
    EXPECT_EQ(RedactText("tcp://127.0.0.1:80?timeout=5"), "tcp://127.0.0.1:80?timeout=5");
}

TEST(StreamUrl, TellsFilesFromNetworkSources) {
    EXPECT_TRUE(IsLocalFileUrl("/srv/clip.mp4"));
    EXPECT_TRUE(IsLocalFileUrl("clip.mp4"));
    EXPECT_TRUE(IsLocalFileUrl("file:///srv/clip.mp4"));
    EXPECT_TRUE(IsLocalFileUrl("/srv/odd name://x.mp4"));
    EXPECT_FALSE(IsLocalFileUrl("rtsp://cam/live"));
    EXPECT_FALSE(IsLocalFileUrl("http://cam/live.m3u8"));
}
