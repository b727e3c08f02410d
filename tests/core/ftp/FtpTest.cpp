// The FTP client against a real server (pyftpdlib) and a real CONNECT proxy, and its parsers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/include/QuorCore.h"
#include "core/src/Ftp.h"
#include "tests/support/PythonServer.h"

namespace {

char* C(const std::string& s) {
    return const_cast<char*>(s.c_str());
}

std::string LastError() {
    char text[1024];
    QFtpGetLastError(text);
    return text;
}

int64_t Unix(const QvFILETIME& ft) {
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ull) - 11644473600LL;
}

// Records what the progress callback saw; cancels at a chosen count.
struct Progress {
    std::vector<uint32_t> done, totals;
    uint32_t cancelAt = UINT32_MAX;
    static void Callback(QFTPSTATE* state, void* user) {
        auto* p = static_cast<Progress*>(user);
        EXPECT_EQ(state->dwState, QFTP_STATE_TRANSFERRING);
        p->done.push_back(state->dwTransferred);
        p->totals.push_back(state->dwTotalSize);
        if (state->dwTransferred == p->cancelAt) QFtpCancel();
    }
};

std::string MadeFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    return path;
}

class FtpServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.Ready()) GTEST_SKIP() << server.WhyNot();
        ASSERT_EQ(QFtpStartup(), QFTP_OK);
    }
    void TearDown() override { QFtpCleanup(); }
    unsigned long LogOn(const std::string& path = "/", unsigned long flags = 0x08000000ul,
                        const std::string& password = "secret") {
        const std::string url = "ftp://quorvex:" + password + "@127.0.0.1" + path;
        return QFtpLogOn(C(url), flags, server.Port(), 0, nullptr, 0);
    }
    std::string Remote(const std::string& name) const { return root + "/" + name; }

    qvtest::TempDir dir;
    std::string root = MadeFolder(dir.File("root"));  // pyftpdlib wants it before it starts
    qvtest::PythonServer server{QUORVEX_FTP_SERVER, {root}, "pyftpdlib"};
};

TEST_F(FtpServer, FrameAndLogOnCarryTheServersReplies) {
    EXPECT_EQ(QFtpStartup(), QFTP_FAILED);
    EXPECT_EQ(QFtpCleanup(), QFTP_OK);
    EXPECT_EQ(QFtpCleanup(), QFTP_FAILED);
    EXPECT_EQ(QFtpStartup(), QFTP_OK);
    EXPECT_EQ(QFtpLogOn(C("ftp://quorvex:secret@127.0.0.1/"), 0, server.Port(), 1, nullptr, 0),
              QFTP_FAILED);
    EXPECT_EQ(LastError(), "");  // refused before anything was opened
    EXPECT_EQ(LogOn("/", 0x08000000ul, "wrong"), QFTP_FAILED);
    EXPECT_EQ(LastError().substr(0, 4), "530 ");
    EXPECT_EQ(LogOn("/no/such/folder"), QFTP_FAILED);
    EXPECT_EQ(LastError().substr(0, 4), "550 ");
    EXPECT_EQ(QFtpLogOn(C("ftp://quorvex:secret@127.0.0.1/"), 0, qvtest::FreePort(), 0, nullptr, 0),
              QFTP_FAILED);
    EXPECT_EQ(LastError(), "不明なエラー");
    ::mkdir(Remote("sub").c_str(), 0700);
    ASSERT_EQ(LogOn("/sub"), QFTP_OK);
    EXPECT_EQ(LogOn("/"), QFTP_FAILED);  // logged on already: the connection stays
    EXPECT_EQ(QFtpDeleteFile(C("missing.txt")), QFTP_FAILED);
    EXPECT_EQ(LastError().substr(0, 4), "550 ");
    // After log-off every call fails at once.
    EXPECT_EQ(QFtpLogOff(), QFTP_OK);
    char folder[260];
    EXPECT_EQ(QFtpCreateDirectory(C("again")), QFTP_FAILED);
    EXPECT_EQ(QFtpGetCurrentDirectory(folder), QFTP_FAILED);
}

TEST_F(FtpServer, TransfersReportEveryChunkAndCancelAfterOne) {
    std::string data;
    for (int i = 0; i < 2500; ++i) data += static_cast<char>('A' + i % 26);
    qvtest::WriteFile(dir.File("local.bin"), data);
    for (unsigned long flags : {0x08000000ul, 0ul}) {  // passive, then active
        ASSERT_EQ(LogOn("/", flags), QFTP_OK);
        ASSERT_EQ(QFtpSetBufferSize(1024), QFTP_OK);
        Progress p;
        ASSERT_EQ(QFtpPutFile(C(dir.File("local.bin")), C("up.bin"), Progress::Callback, &p),
                  QFTP_OK)
            << LastError();
        EXPECT_EQ(p.done, (std::vector<uint32_t>{0, 1024, 2048, 2500})) << flags;
        EXPECT_EQ(p.totals, std::vector<uint32_t>(4, 2500));
        EXPECT_EQ(qvtest::ReadFile(Remote("up.bin")), data);
        EXPECT_EQ(QFtpLogOff(), QFTP_OK);
    }
    ASSERT_EQ(LogOn(), QFTP_OK);
    Progress down;
    ASSERT_EQ(QFtpGetFile(C("up.bin"), C(dir.File("got.bin")), Progress::Callback, &down), QFTP_OK);
    EXPECT_EQ(qvtest::ReadFile(dir.File("got.bin")), data);
    EXPECT_EQ(down.done.back(), 2500u);
    // A missing remote file leaves no local file; a local file that cannot be written fails.
    EXPECT_EQ(QFtpGetFile(C("missing"), C(dir.File("missing")), nullptr, nullptr), QFTP_FAILED);
    EXPECT_FALSE(qvtest::FileExists(dir.File("missing")));
    EXPECT_EQ(QFtpGetFile(C("up.bin"), C(dir.File("no/dir/x")), nullptr, nullptr), QFTP_FAILED);
    // Cancel ends the upload after the current chunk.
    ASSERT_EQ(QFtpSetBufferSize(1024), QFTP_OK);
    Progress cut;
    cut.cancelAt = 1024;
    EXPECT_EQ(QFtpPutFile(C(dir.File("local.bin")), C("cut.bin"), Progress::Callback, &cut),
              QFTP_OK);
    EXPECT_EQ(cut.done, (std::vector<uint32_t>{0, 1024}));
    EXPECT_EQ(qvtest::ReadFile(Remote("cut.bin")).size(), 1024u);
}

TEST_F(FtpServer, FoldersFilesAndListings) {
    ::mkdir(Remote("a").c_str(), 0700);
    qvtest::WriteFile(Remote("a/old file.txt"), std::string(300, 'o'));
    qvtest::WriteFile(Remote("a/empty.jpg"), "");
    utimbuf old{1583298360, 1583298360};  // 2020-03-04 05:06 UTC
    ASSERT_EQ(::utime(Remote("a/old file.txt").c_str(), &old), 0);
    ASSERT_EQ(LogOn(), QFTP_OK);
    EXPECT_EQ(QFtpSetCurrentDirectory(C("/a/b/c"), 0), QFTP_FAILED);
    EXPECT_FALSE(qvtest::FileExists(Remote("a/b")));
    // Made part by part from the existing prefix; relative paths from the current folder.
    ASSERT_EQ(QFtpSetCurrentDirectory(C("/a/b/c"), 1), QFTP_OK) << LastError();
    ASSERT_EQ(QFtpSetCurrentDirectory(C("d/"), 1), QFTP_OK);
    char folder[260];
    ASSERT_EQ(QFtpGetCurrentDirectory(folder), QFTP_OK);
    EXPECT_STREQ(folder, "/a/b/c/d");
    qvtest::WriteFile(dir.File("f.txt"), "hello");
    ASSERT_EQ(QFtpPutFile(C(dir.File("f.txt")), C("f.txt"), nullptr, nullptr), QFTP_OK);
    EXPECT_EQ(qvtest::ReadFile(Remote("a/b/c/d/f.txt")), "hello");
    ASSERT_EQ(QFtpSetCurrentDirectory(C("/a"), 0), QFTP_OK);
    // Empty files and folders do not count as files.
    EXPECT_EQ(QFtpIsFileExist(C("b/c/d/f.txt")), QFTP_OK);
    for (const char* name : {"empty.jpg", "missing.txt", "b"})
        EXPECT_EQ(QFtpIsFileExist(C(name)), QFTP_FAILED) << name;
    EXPECT_EQ(QFtpRenameFile(C("empty.jpg"), C("new.jpg")), QFTP_OK);
    EXPECT_EQ(QFtpChMod(C("new.jpg"), C("644"), nullptr), QFTP_OK);
    EXPECT_EQ(QFtpCreateDirectory(C("e")), QFTP_OK);
    EXPECT_EQ(QFtpRemoveDirectory(C("e")), QFTP_OK);
    EXPECT_EQ(QFtpCreateDirectory(C("e\r\nDELE x")), QFTP_FAILED);  // never a second command
    EXPECT_EQ(QFtpSetBufferSize(0), QFTP_FAILED);

    void* find = nullptr;
    WIN32_FIND_DATAA data;
    std::map<std::string, WIN32_FIND_DATAA> seen;
    ASSERT_EQ(QFtpFindFirstFile(nullptr, &find, &data), QFTP_OK);
    do seen[data.cFileName] = data;
    while (QFtpFindNextFile(find, &data) == QFTP_OK);
    EXPECT_EQ(QFtpFindClose(find), QFTP_OK);
    EXPECT_EQ(QFtpFindClose(find), QFTP_FAILED);  // stale handles are refused
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["b"].dwFileAttributes, QV_FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(seen["old file.txt"].dwFileAttributes, QV_FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(seen["old file.txt"].nFileSizeLow, 300u);
    EXPECT_EQ(Unix(seen["old file.txt"].ftLastWriteTime), 1583280000);  // old: its day only
    ASSERT_EQ(QFtpFindFirstFile(C("*.jpg"), &find, &data), QFTP_OK);
    EXPECT_STREQ(data.cFileName, "new.jpg");
    EXPECT_EQ(QFtpLogOff(), QFTP_OK);  // closes the listings with the connection
    EXPECT_EQ(QFtpFindNextFile(find, &data), QFTP_FAILED);
}

TEST_F(FtpServer, ProxyTunnelsControlAndData) {
    qvtest::PythonServer proxy(QUORVEX_CONNECT_PROXY, {dir.File("proxy.log")});
    ASSERT_TRUE(proxy.Ready()) << proxy.WhyNot();
    ASSERT_EQ(QFtpLogOn(C("ftp://quorvex:secret@127.0.0.1/"), 0x08000000ul, server.Port(), 1,
                        C("ftp://puser:ppass@127.0.0.1"), proxy.Port()),
              QFTP_OK)
        << LastError();
    qvtest::WriteFile(dir.File("p.txt"), "through the proxy");
    ASSERT_EQ(QFtpPutFile(C(dir.File("p.txt")), C("p.txt"), nullptr, nullptr), QFTP_OK);
    EXPECT_EQ(qvtest::ReadFile(Remote("p.txt")), "through the proxy");
    // Control and data went through the proxy with its own credentials ("puser:ppass").
    const std::string log = qvtest::ReadFile(dir.File("proxy.log"));
    EXPECT_EQ(log.find("CONNECT 127.0.0.1:" + std::to_string(server.Port()) +
                       " HTTP/1.1|Basic cHVzZXI6cHBhc3M=\n"),
              0u)
        << log;
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST(FtpListing, ParsesUnixAndDosLinesAndPwdReplies) {
    const std::time_t now = 1796500000;  // 2026-12-06
    struct Case {
        const char* line;
        const char* name;
        bool directory;
        uint64_t size;
        int64_t time;
    };
    for (const Case& c :
         {Case{"-rw-r--r--   1 owner group  2500 Mar 04  2020 my file.txt", "my file.txt", false,
               2500, 1583280000},
          Case{"drwxr-xr-x 2 0 4096 Nov 30 10:15 pics", "pics", true, 4096, 1796033700},
          Case{"-rw------- 1 a b 1 Dec 24 08:00 x", "x", false, 1, 1766563200},  // last year
          Case{"lrwxrwxrwx 1 a b 4 Jan  1  2024 link -> target", "link", false, 4, 1704067200},
          Case{"-rw-r--r-- 1 a b 6000000000 Jan 1 2024 big", "big", false, 6000000000u, 1704067200},
          Case{"12-06-26  08:15PM       <DIR>          Folder A", "Folder A", true, 0, 1796588100},
          Case{"01-02-2003  12:05AM    1234 a.jpg", "a.jpg", false, 1234, 1041465900}}) {
        qv::core::FtpEntry e;
        ASSERT_TRUE(qv::core::ParseFtpListLine(c.line, now, &e)) << c.line;
        EXPECT_EQ(e.Name, c.name);
        EXPECT_EQ(e.Directory, c.directory) << c.line;
        EXPECT_EQ(e.Size, c.size) << c.line;
        EXPECT_EQ(e.Time, c.time) << c.line;
        WIN32_FIND_DATAA d;
        qv::core::FillFindData(e, &d);
        EXPECT_EQ((uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow, c.size);
    }
    qv::core::FtpEntry e;
    for (const char* junk : {"total 12", "", "-rw-r--r-- 1 a b", "drwx------ 1 a b 9 Foo 1 2020 x",
                             "-rw-r--r-- 1 a b 9 Jan 1 2020", "99-99-99  08:15PM  <DIR> x"})
        EXPECT_FALSE(qv::core::ParseFtpListLine(junk, now, &e)) << junk;
    std::string folder;
    ASSERT_TRUE(qv::core::ParsePwdReply("257 \"/a \"\"b\"\" c\" is current.\r\n", &folder));
    EXPECT_EQ(folder, "/a \"b\" c");
    for (const char* bad : {"257 no quotes\r\n", "550 \"/x\"\r\n", "257 \"/open"})
        EXPECT_FALSE(qv::core::ParsePwdReply(bad, &folder)) << bad;
}

}  // namespace
