#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/include/QuorCore.h"
#include "core/src/Ftp.h"
#include "tests/support/TestSupport.h"

namespace {

using qv::core::FtpEntry;

char* C(const std::string& s) {
    return const_cast<char*>(s.c_str());
}

std::string LastError() {
    char text[1024];
    QFtpGetLastError(text);
    return text;
}

int64_t FileTimeToUnix(const QvFILETIME& ft) {
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ull) - 11644473600LL;
}

// Records what the progress callback saw.
struct Progress {
    std::vector<uint32_t> Transferred;
    std::vector<uint32_t> Totals;
    std::vector<uint32_t> States;
    uint32_t CancelAt = UINT32_MAX;
    static void Callback(QFTPSTATE* state, void* user) {
        auto* p = static_cast<Progress*>(user);
        p->Transferred.push_back(state->dwTransferred);
        p->Totals.push_back(state->dwTotalSize);
        p->States.push_back(state->dwState);
        if (state->dwTransferred == p->CancelAt) QFtpCancel();
    }
};

class FtpServer : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string python = qvtest::FileExists("/usr/bin/python3")
                                       ? "/usr/bin/python3"
                                       : qvtest::FindProgram("python3");
        if (python.empty() ||
            std::system((python + " -c 'import pyftpdlib' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "python3-pyftpdlib is not installed";
        ::mkdir(root.c_str(), 0700);
        port = qvtest::FreePort();
        server = std::make_unique<qvtest::ChildProcess>(
            std::vector<std::string>{python, QUORVEX_FTP_SERVER, "--port", std::to_string(port),
                                     "--root", root},
            dir.File("server.log"));
        ASSERT_TRUE(qvtest::WaitForPort(port, 10000)) << qvtest::ReadFile(dir.File("server.log"));
        ASSERT_EQ(QFtpStartup(), QFTP_OK);
    }
    void TearDown() override { QFtpCleanup(); }

    unsigned long LogOn(const std::string& path = "/", unsigned long flags = 0x08000000ul) {
        const std::string url = "ftp://quorvex:secret@127.0.0.1" + path;
        return QFtpLogOn(C(url), flags, port, 0, nullptr, 0);
    }
    std::string Remote(const std::string& name) const { return root + "/" + name; }

    qvtest::TempDir dir;
    std::string root = dir.File("root");
    int port = -1;
    std::unique_ptr<qvtest::ChildProcess> server;
};

TEST_F(FtpServer, StartupTwiceAndCleanupTwice) {
    EXPECT_EQ(QFtpStartup(), QFTP_FAILED);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(QFtpCleanup(), QFTP_OK);
    EXPECT_EQ(QFtpCleanup(), QFTP_FAILED);
    EXPECT_EQ(QFtpStartup(), QFTP_OK);
}

TEST_F(FtpServer, LogOnWhileLoggedOnKeepsTheConnection) {
    ::mkdir(Remote("sub").c_str(), 0700);
    ASSERT_EQ(LogOn("/sub"), QFTP_OK);
    char folder[260];
    ASSERT_EQ(QFtpGetCurrentDirectory(folder), QFTP_OK);
    EXPECT_STREQ(folder, "/sub");
    EXPECT_EQ(LogOn("/"), QFTP_FAILED);
    ASSERT_EQ(QFtpGetCurrentDirectory(folder), QFTP_OK);
    EXPECT_STREQ(folder, "/sub");
    EXPECT_EQ(QFtpCreateDirectory(C("made")), QFTP_OK);
    EXPECT_TRUE(qvtest::FileExists(Remote("sub/made")));
    EXPECT_EQ(QFtpChMod(C("made"), C("755"), nullptr), QFTP_OK);

    // After log-off every call but the frame fails at once and leaves the error alone.
    EXPECT_EQ(QFtpDeleteFile(C("missing.txt")), QFTP_FAILED);
    const std::string error = LastError();
    EXPECT_EQ(error.substr(0, 4), "550 ");
    EXPECT_EQ(QFtpLogOff(), QFTP_OK);
    EXPECT_EQ(QFtpCreateDirectory(C("again")), QFTP_FAILED);
    EXPECT_EQ(QFtpGetCurrentDirectory(folder), QFTP_FAILED);
    EXPECT_EQ(QFtpChMod(C("made"), C("755"), nullptr), QFTP_FAILED);
    EXPECT_EQ(LastError(), error);
    EXPECT_FALSE(qvtest::FileExists(Remote("sub/again")));
}

TEST_F(FtpServer, LogOnFailuresCarryTheServersReply) {
    EXPECT_EQ(QFtpLogOn(C("ftp://quorvex:secret@127.0.0.1/"), 0, port, 1, nullptr, 0), QFTP_FAILED);
    EXPECT_EQ(LastError(), "");  // refused before anything was opened
    EXPECT_EQ(QFtpLogOn(C("ftp://quorvex:wrong@127.0.0.1/"), 0x08000000ul, port, 0, nullptr, 0),
              QFTP_FAILED);
    EXPECT_EQ(LastError().substr(0, 4), "530 ");
    EXPECT_EQ(LogOn("/no/such/folder"), QFTP_FAILED);
    EXPECT_EQ(LastError().substr(0, 4), "550 ");
    EXPECT_EQ(QFtpLogOn(C("ftp://quorvex:secret@127.0.0.1/"), 0, qvtest::FreePort(), 0, nullptr, 0),
              QFTP_FAILED);
    EXPECT_EQ(LastError(), "不明なエラー");
    // The root path changes nothing; the escaped password is decoded.
    ASSERT_EQ(LogOn("/"), QFTP_OK);
    char folder[260];
    ASSERT_EQ(QFtpGetCurrentDirectory(folder), QFTP_OK);
    EXPECT_STREQ(folder, "/");
}

TEST_F(FtpServer, UploadReportsEveryChunk) {
    std::string data;
    for (int i = 0; i < 2500; ++i) data += static_cast<char>('A' + i % 26);
    qvtest::WriteFile(dir.File("local.bin"), data);
    for (unsigned long flags : {0x08000000ul, 0ul}) {  // passive, then active
        SCOPED_TRACE(flags);
        ASSERT_EQ(LogOn("/", flags), QFTP_OK);
        ASSERT_EQ(QFtpSetBufferSize(1024), QFTP_OK);
        Progress p;
        ASSERT_EQ(QFtpPutFile(C(dir.File("local.bin")), C("up.bin"), Progress::Callback, &p),
                  QFTP_OK)
            << LastError();
        EXPECT_EQ(p.Transferred, (std::vector<uint32_t>{0, 1024, 2048, 2500}));
        EXPECT_EQ(p.Totals, std::vector<uint32_t>(4, 2500));
        EXPECT_EQ(p.States, std::vector<uint32_t>(4, QFTP_STATE_TRANSFERRING));
        EXPECT_EQ(qvtest::ReadFile(Remote("up.bin")), data);
        EXPECT_EQ(QFtpLogOff(), QFTP_OK);
    }
}

TEST_F(FtpServer, DownloadReportsChunksAndKeepsFailuresOut) {
    std::string data(3000, 'x');
    qvtest::WriteFile(Remote("down.bin"), data);
    qvtest::WriteFile(Remote("empty.bin"), "");
    ASSERT_EQ(LogOn(), QFTP_OK);
    Progress p;
    ASSERT_EQ(QFtpGetFile(C("down.bin"), C(dir.File("got.bin")), Progress::Callback, &p), QFTP_OK);
    EXPECT_EQ(qvtest::ReadFile(dir.File("got.bin")), data);
    ASSERT_FALSE(p.Transferred.empty());
    EXPECT_EQ(p.Transferred.front(), 0u);
    EXPECT_EQ(p.Transferred.back(), 3000u);
    EXPECT_EQ(p.Totals.front(), 3000u);
    for (size_t i = 1; i < p.Transferred.size(); ++i)
        EXPECT_LE(p.Transferred[i] - p.Transferred[i - 1], 1024u);

    ASSERT_EQ(QFtpGetFile(C("empty.bin"), C(dir.File("empty.bin")), nullptr, nullptr), QFTP_OK);
    EXPECT_TRUE(qvtest::FileExists(dir.File("empty.bin")));

    // A missing remote file leaves no local file behind.
    EXPECT_EQ(QFtpGetFile(C("missing.bin"), C(dir.File("missing.bin")), nullptr, nullptr),
              QFTP_FAILED);
    EXPECT_FALSE(qvtest::FileExists(dir.File("missing.bin")));
    // A local file that cannot be written is a failure.
    EXPECT_EQ(QFtpGetFile(C("down.bin"), C(dir.File("no/such/dir/x")), nullptr, nullptr),
              QFTP_FAILED);
}

TEST_F(FtpServer, EmptyFilesAndFoldersDoNotExist) {
    qvtest::WriteFile(Remote("empty.txt"), "");
    qvtest::WriteFile(Remote("full.txt"), "x");
    ::mkdir(Remote("folder").c_str(), 0700);
    qvtest::WriteFile(Remote("folder/inside.txt"), "abc");
    ASSERT_EQ(LogOn(), QFTP_OK);
    EXPECT_EQ(QFtpIsFileExist(C("full.txt")), QFTP_OK);
    EXPECT_EQ(QFtpIsFileExist(C("empty.txt")), QFTP_FAILED);
    EXPECT_EQ(QFtpIsFileExist(C("missing.txt")), QFTP_FAILED);
    EXPECT_EQ(QFtpIsFileExist(C("folder/inside.txt")), QFTP_OK);
}

TEST_F(FtpServer, CancelEndsTheUploadAfterTheCurrentChunk) {
    qvtest::WriteFile(dir.File("local.bin"), std::string(5000, 'z'));
    ASSERT_EQ(LogOn(), QFTP_OK);
    ASSERT_EQ(QFtpSetBufferSize(1024), QFTP_OK);
    Progress p;
    p.CancelAt = 1024;
    EXPECT_EQ(QFtpPutFile(C(dir.File("local.bin")), C("cut.bin"), Progress::Callback, &p), QFTP_OK);
    EXPECT_EQ(p.Transferred, (std::vector<uint32_t>{0, 1024}));
    EXPECT_EQ(qvtest::ReadFile(Remote("cut.bin")).size(), 1024u);

    // The next transfer clears the flag; a cancel from another thread stops it.
    struct Gate {
        std::atomic<int> Calls{0};
        std::atomic<bool> Cancelled{false};
        static void Callback(QFTPSTATE*, void* user) {
            auto* g = static_cast<Gate*>(user);
            if (++g->Calls == 2)
                while (!g->Cancelled.load()) std::this_thread::yield();
        }
    } gate;
    std::thread canceller([&] {
        while (gate.Calls.load() < 2) std::this_thread::yield();
        QFtpCancel();
        gate.Cancelled = true;
    });
    EXPECT_EQ(QFtpPutFile(C(dir.File("local.bin")), C("cut2.bin"), Gate::Callback, &gate), QFTP_OK);
    canceller.join();
    EXPECT_EQ(gate.Calls.load(), 2);
    EXPECT_EQ(qvtest::ReadFile(Remote("cut2.bin")).size(), 1024u);
}

TEST_F(FtpServer, FoldersAreMadeByPrefix) {
    ::mkdir(Remote("a").c_str(), 0700);
    qvtest::WriteFile(Remote("a/keep.txt"), "k");
    ASSERT_EQ(LogOn(), QFTP_OK);
    EXPECT_EQ(QFtpSetCurrentDirectory(C("/a/b/c"), 0), QFTP_FAILED);
    EXPECT_EQ(LastError().substr(0, 4), "550 ");
    EXPECT_FALSE(qvtest::FileExists(Remote("a/b")));

    ASSERT_EQ(QFtpSetCurrentDirectory(C("/a/b/c"), 1), QFTP_OK) << LastError();
    char folder[260];
    ASSERT_EQ(QFtpGetCurrentDirectory(folder), QFTP_OK);
    EXPECT_STREQ(folder, "/a/b/c");
    EXPECT_TRUE(qvtest::FileExists(Remote("a/b/c")));
    EXPECT_TRUE(qvtest::FileExists(Remote("a/keep.txt")));  // the existing prefix stays as it was

    // A relative path grows from the current folder; an absolute one from the root even
    // when no part of it exists yet.
    ASSERT_EQ(QFtpSetCurrentDirectory(C("d/e"), 1), QFTP_OK);
    EXPECT_TRUE(qvtest::FileExists(Remote("a/b/c/d/e")));
    ASSERT_EQ(QFtpSetCurrentDirectory(C("/x/y/"), 1), QFTP_OK);
    EXPECT_TRUE(qvtest::FileExists(Remote("x/y")));
    ASSERT_EQ(QFtpGetCurrentDirectory(folder), QFTP_OK);
    EXPECT_STREQ(folder, "/x/y");

    // Uploads land in the current folder.
    qvtest::WriteFile(dir.File("f.txt"), "hello");
    ASSERT_EQ(QFtpPutFile(C(dir.File("f.txt")), C("f.txt"), nullptr, nullptr), QFTP_OK);
    EXPECT_EQ(qvtest::ReadFile(Remote("x/y/f.txt")), "hello");
    ASSERT_EQ(QFtpPutFile(C(dir.File("f.txt")), C("/a/g.txt"), nullptr, nullptr), QFTP_OK);
    EXPECT_EQ(qvtest::ReadFile(Remote("a/g.txt")), "hello");
}

TEST_F(FtpServer, ListingsFillFindData) {
    ::mkdir(Remote("pics").c_str(), 0700);
    qvtest::WriteFile(Remote("old file.txt"), std::string(300, 'o'));
    qvtest::WriteFile(Remote("new.jpg"), std::string(7, 'n'));
    utimbuf old{};
    old.actime = old.modtime = 1583298360;  // 2020-03-04 05:06 UTC
    ASSERT_EQ(::utime(Remote("old file.txt").c_str(), &old), 0);
    const std::time_t recent = std::time(nullptr) - 3600;
    utimbuf now{recent, recent};
    ASSERT_EQ(::utime(Remote("new.jpg").c_str(), &now), 0);

    ASSERT_EQ(LogOn(), QFTP_OK);
    void* find = nullptr;
    WIN32_FIND_DATAA data;
    ASSERT_EQ(QFtpFindFirstFile(nullptr, &find, &data), QFTP_OK);
    std::map<std::string, WIN32_FIND_DATAA> seen;
    do seen[data.cFileName] = data;
    while (QFtpFindNextFile(find, &data) == QFTP_OK);
    EXPECT_EQ(QFtpFindClose(find), QFTP_OK);
    EXPECT_EQ(QFtpFindClose(find), QFTP_FAILED);  // stale handles are refused

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["pics"].dwFileAttributes, QV_FILE_ATTRIBUTE_DIRECTORY);
    const auto& oldFile = seen["old file.txt"];
    EXPECT_EQ(oldFile.dwFileAttributes, QV_FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(oldFile.nFileSizeLow, 300u);
    EXPECT_EQ(oldFile.nFileSizeHigh, 0u);
    // An old file is listed with its day only.
    EXPECT_EQ(FileTimeToUnix(oldFile.ftLastWriteTime), 1583280000);
    EXPECT_EQ(FileTimeToUnix(oldFile.ftCreationTime), 1583280000);
    EXPECT_EQ(FileTimeToUnix(oldFile.ftLastAccessTime), 1583280000);
    // A recent one with its minute.
    EXPECT_EQ(FileTimeToUnix(seen["new.jpg"].ftLastWriteTime), recent - recent % 60);

    ASSERT_EQ(QFtpFindFirstFile(C("*.jpg"), &find, &data), QFTP_OK);
    EXPECT_STREQ(data.cFileName, "new.jpg");
    EXPECT_EQ(QFtpFindNextFile(find, &data), QFTP_FAILED);
    // Logging off closes the listings with the connection.
    EXPECT_EQ(QFtpLogOff(), QFTP_OK);
    EXPECT_EQ(QFtpFindNextFile(find, &data), QFTP_FAILED);
    EXPECT_EQ(QFtpFindClose(find), QFTP_FAILED);
}

TEST_F(FtpServer, FileAndFolderOperations) {
    qvtest::WriteFile(Remote("a.txt"), "a");
    ASSERT_EQ(LogOn(), QFTP_OK);
    EXPECT_EQ(QFtpRenameFile(C("a.txt"), C("b.txt")), QFTP_OK);
    EXPECT_TRUE(qvtest::FileExists(Remote("b.txt")));
    EXPECT_FALSE(qvtest::FileExists(Remote("a.txt")));
    EXPECT_EQ(QFtpRenameFile(C("a.txt"), C("c.txt")), QFTP_FAILED);
    EXPECT_EQ(LastError().substr(0, 4), "550 ");
    EXPECT_EQ(QFtpDeleteFile(C("b.txt")), QFTP_OK);
    EXPECT_FALSE(qvtest::FileExists(Remote("b.txt")));
    EXPECT_EQ(QFtpCreateDirectory(C("d")), QFTP_OK);
    EXPECT_EQ(QFtpCreateDirectory(C("d")), QFTP_FAILED);
    EXPECT_EQ(QFtpRemoveDirectory(C("d")), QFTP_OK);
    EXPECT_FALSE(qvtest::FileExists(Remote("d")));
    // A name cannot carry a second command.
    EXPECT_EQ(QFtpCreateDirectory(C("e\r\nDELE x")), QFTP_FAILED);
    EXPECT_EQ(QFtpSetBufferSize(0), QFTP_FAILED);
}

TEST_F(FtpServer, ProxyTunnelsControlAndData) {
    const std::string python = qvtest::FileExists("/usr/bin/python3")
                                   ? "/usr/bin/python3"
                                   : qvtest::FindProgram("python3");
    const int proxyPort = qvtest::FreePort();
    qvtest::ChildProcess proxy({python, QUORVEX_CONNECT_PROXY, "--port", std::to_string(proxyPort),
                                "--log", dir.File("proxy.log")},
                               dir.File("proxy.out"));
    ASSERT_TRUE(qvtest::WaitForPort(proxyPort, 10000)) << qvtest::ReadFile(dir.File("proxy.out"));
    std::string proxyUrl = "ftp://puser:ppass@127.0.0.1";
    ASSERT_EQ(QFtpLogOn(C("ftp://quorvex:secret@127.0.0.1/"), 0x08000000ul, port, 1, C(proxyUrl),
                        proxyPort),
              QFTP_OK)
        << LastError();
    qvtest::WriteFile(dir.File("p.txt"), "through the proxy");
    ASSERT_EQ(QFtpPutFile(C(dir.File("p.txt")), C("p.txt"), nullptr, nullptr), QFTP_OK)
        << LastError();
    EXPECT_EQ(qvtest::ReadFile(Remote("p.txt")), "through the proxy");
    const std::string log = qvtest::ReadFile(dir.File("proxy.log"));
    // The control connection and at least one data connection went through the proxy,
    // with the proxy's own credentials (base64 of "puser:ppass").
    const std::string control =
        "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1|Basic cHVzZXI6cHBhc3M=\n";
    EXPECT_EQ(log.find(control), 0u) << log;
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST(FtpListing, ParsesUnixAndDosLines) {
    const std::time_t now = 1796500000;  // 2026-12-06
    FtpEntry e;
    ASSERT_TRUE(qv::core::ParseFtpListLine(
        "-rw-r--r--   1 owner group      2500 Mar 04  2020 my file.txt", now, &e));
    EXPECT_EQ(e.Name, "my file.txt");
    EXPECT_FALSE(e.Directory);
    EXPECT_EQ(e.Size, 2500u);
    EXPECT_EQ(e.Time, 1583280000);
    ASSERT_TRUE(qv::core::ParseFtpListLine("drwxr-xr-x 2 0 4096 Nov 30 10:15 pics", now, &e));
    EXPECT_TRUE(e.Directory);
    EXPECT_EQ(e.Name, "pics");
    EXPECT_EQ(e.Time, 1796033700);  // 2026-11-30 10:15 UTC
    // A date ahead of today is last year's.
    ASSERT_TRUE(qv::core::ParseFtpListLine("-rw------- 1 a b 1 Dec 24 08:00 x", now, &e));
    EXPECT_EQ(e.Time, 1766563200);  // 2025-12-24 08:00 UTC
    ASSERT_TRUE(
        qv::core::ParseFtpListLine("lrwxrwxrwx 1 a b 4 Jan  1  2024 link -> target", now, &e));
    EXPECT_EQ(e.Name, "link");
    ASSERT_TRUE(qv::core::ParseFtpListLine("-rw-r--r-- 1 a b 6000000000 Jan 1 2024 big", now, &e));
    EXPECT_EQ(e.Size, 6000000000u);
    WIN32_FIND_DATAA d;
    qv::core::FillFindData(e, &d);
    EXPECT_EQ(d.nFileSizeHigh, 1u);
    EXPECT_EQ(d.nFileSizeLow, static_cast<uint32_t>(6000000000u));

    ASSERT_TRUE(
        qv::core::ParseFtpListLine("12-06-26  08:15PM       <DIR>          Folder A", now, &e));
    EXPECT_TRUE(e.Directory);
    EXPECT_EQ(e.Name, "Folder A");
    EXPECT_EQ(e.Time, 1796588100);  // 2026-12-06 20:15 UTC
    ASSERT_TRUE(qv::core::ParseFtpListLine("01-02-2003  12:05AM    1234 a.jpg", now, &e));
    EXPECT_EQ(e.Size, 1234u);
    EXPECT_EQ(e.Time, 1041465900);  // 2003-01-02 00:05 UTC

    for (const char* junk : {"total 12", "", "-rw-r--r-- 1 a b", "drwx------ 1 a b 9 Foo 1 2020 x",
                             "-rw-r--r-- 1 a b 9 Jan 1 2020", "99-99-99  08:15PM  <DIR> x"})
        EXPECT_FALSE(qv::core::ParseFtpListLine(junk, now, &e)) << junk;
}

TEST(FtpListing, ParsesPwdReplies) {
    std::string folder;
    ASSERT_TRUE(qv::core::ParsePwdReply("257 \"/a \"\"b\"\" c\" is current.\r\n", &folder));
    EXPECT_EQ(folder, "/a \"b\" c");
    EXPECT_FALSE(qv::core::ParsePwdReply("257 no quotes\r\n", &folder));
    EXPECT_FALSE(qv::core::ParsePwdReply("550 \"/x\"\r\n", &folder));
    EXPECT_FALSE(qv::core::ParsePwdReply("257 \"/open", &folder));
}

}  // namespace
