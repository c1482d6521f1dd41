// Transfers through the real wget-compat (the sandbox's wget) from cms-sim and from a
// Debian FTP server on loopback. The seam runs every command for real and makes each
// second the agent sleeps last 100 ms, so its 2-second polls take 0.2 s and its 20-second
// stall time-out 2 s; wget-compat's own timings are shortened to match.
#include "download/wget.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <numeric>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/text.h"
#include "support/cms_sim.h"
#include "support/fake_platform.h"
#include "support/sandbox.h"

namespace {

constexpr const char* kTemp = "/mnt/hd4/video/tempfile.xxx";

// Whether a process named wget is left, given a moment to die after a kill.
bool wget_left()
{
    return !sandbox::wait_until([] { return std::system("killall -0 wget 2>/dev/null") != 0; },
                                std::chrono::seconds(3));
}

bool port_open(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

class Transfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        CmsSim::pace_transfers(fake);
        g_stopFileDownload = 0;
        status.code = 0;
    }
    void TearDown() override { std::system("killall -9 wget 2>/dev/null"); }

    // Fills `status` as the download manager does before it starts the thread.
    static void prepare(const std::string& url, const char* fname, int media_index = 0, const char* auth = "")
    {
        copy_text(status.url, url);
        copy_text(status.fname, fname);
        copy_text(status.auth, auth);
        status.media_index = media_index;
    }

    FakePlatform fake;
};

// A Debian FTP server (pyftpdlib) on 127.0.0.1:2121 serving /tmp/ftp to agent:secret,
// which answers a wrong password at once rather than after its usual pause.
class FtpServer {
public:
    FtpServer()
        : peer_({"/usr/bin/python3", "-c",
                 "from pyftpdlib.authorizers import DummyAuthorizer\n"
                 "from pyftpdlib.handlers import FTPHandler\n"
                 "from pyftpdlib.servers import FTPServer\n"
                 "a = DummyAuthorizer()\n"
                 "a.add_user('agent', 'secret', '/tmp/ftp')\n"
                 "FTPHandler.authorizer = a\n"
                 "FTPHandler.auth_failed_timeout = 0\n"
                 "FTPServer(('127.0.0.1', 2121), FTPHandler).serve_forever()\n"},
                "/tmp/ftp-server.out")
    {
        if (!sandbox::wait_until([] { return port_open(2121); }))
            throw std::runtime_error("the FTP server did not start; see /tmp/ftp-server.out");
    }

private:
    Peer peer_;
};

TEST(TransferUrl, SchemeCaseSpacesAndTheLengthLimit)
{
    const std::string path(490, 'p');
    const struct {
        std::string in, out;
    } cases[] = {
        {"HTTP://host/a b c.mp4", "http://host/a%20b%20c.mp4"},
        {"hTtP://host/x", "http://host/x"},
        {"ftp://host/a b.mp4", "ftp://host/a b.mp4"},  // another scheme goes to wget as it is
        {"https://host/a b", "https://host/a b"},
        // 511 characters once expanded fit; 512 do not, and the URL stays as it was.
        {"HTTP://h/" + path + std::string(9, 'q') + " ", "http://h/" + path + std::string(9, 'q') + "%20"},
        {"HTTP://h/" + path + std::string(10, 'q') + " ", "HTTP://h/" + path + std::string(10, 'q') + " "},
        {"HTTP://h/" + path + std::string(12, 'q') + "z", "HTTP://h/" + path + std::string(12, 'q') + "z"},
        {"HTTP://h/" + path + std::string(11, 'q') + "z", "http://h/" + path + std::string(11, 'q') + "z"},
    };
    for (const auto& c : cases) {
        char url[513];
        copy_text(url, c.in);
        initialize_wget_transfer(url);
        EXPECT_EQ(std::string(url), c.out) << c.in.size() << " " << c.in.substr(0, 20);
    }

    // A URL of 513 characters or more starts nothing.
    FakePlatform fake;
    char long_url[600];
    copy_text(long_url, "ftp://h/" + std::string(520, 'x'));
    EXPECT_EQ(ftp_file(long_url, "/tmp/doc", 0, nullptr), 0);
    EXPECT_TRUE(fake.commands().empty());
}

TEST(TransferProgress, ProgressLineRestartsTheStallCountdown)
{
    const struct {
        const char* line;  // nullptr: no progress file
        unsigned last_before, max;
        int result;
        unsigned last_after;
        int countdown;  // from 5
        std::uint64_t progress;
    } cases[] = {
        {" 45%|1000\n", 0, 0, 0, 1000, 10, 1000},
        {" 45%|1000\n", 1000, 0, 0, 1000, 5, 1000},       // the same count: no progress
        {"100%\n", 7, 0, 1, 7, 5, 0},                      // complete, with no count
        {"100%|2000\n", 1000, 0, 1, 2000, 10, 2000},
        {" 99%|2000\n", 0, 1999, -1, 0, 5, 2000},          // past the limit
        {" 99%|2000\n", 0, 2000, 0, 2000, 10, 2000},
        {" 10%|4294967396\n", 100, 5000, -1, 100, 5, 4294967396},  // upper 32 bits set
        {" 10%|4294967396\n", 0, 0, 0, 100, 10, 4294967396},       // no limit: lower bits
        {"connecting\n", 0, 0, 0, 0, 5, 0},
        {"", 0, 0, 0, 0, 5, 0},
        {nullptr, 0, 0, 0, 0, 5, 0},
    };
    for (const auto& c : cases) {
        unlink("/tmp/wgetStat.txt");
        if (c.line) sandbox::write_file("/tmp/wgetStat.txt", c.line);
        file_transfer_progress = 99;
        unsigned last = c.last_before;
        int countdown = 5;
        EXPECT_EQ(parse_ftp_status(&last, &countdown, c.max), c.result) << (c.line ? c.line : "none");
        EXPECT_EQ(last, c.last_after) << (c.line ? c.line : "none");
        EXPECT_EQ(countdown, c.countdown) << (c.line ? c.line : "none");
        EXPECT_EQ(file_transfer_progress, c.progress) << (c.line ? c.line : "none");
    }
}

TEST_F(Transfers, DocumentFetchersKeepToTheirLimits)
{
    CmsSim cms({"--fault", "/login/*", "status=401", "--fault", "/stuck/*", "stall=0", "--fault", "/pause/*",
                "stall=100/1"});
    for (const char* doc : {"command.txt", "config.xml", "dlreq.aspx"}) {
        CmsSim::put(std::string("/ok/") + doc, std::string(16384, 'd'));
        CmsSim::put(std::string("/big/") + doc, std::string(16385, 'd'));
    }
    CmsSim::put("/ok/content.xml", std::string(102400, 'c'));
    CmsSim::put("/big/content.xml", std::string(102401, 'c'));
    for (const char* dir : {"/login", "/stuck", "/pause"}) CmsSim::put(std::string(dir) + "/content.xml", std::string(300, 'c'));
    CmsSim::put("/a b's.txt", "odd name");

    const std::string ok = CmsSim::url("/ok"), big = CmsSim::url("/big");
    const struct {
        const char* what;
        std::function<int()> fetch;
        int result;
        std::size_t bytes;  // of /tmp/doc after a success
        bool started;       // wget was run
    } cases[] = {
        {"command list at its limit", [&] { return get_command_file(ok.c_str(), "", "/tmp/doc"); }, 1, 16384, true},
        {"command list one byte over", [&] { return get_command_file(big.c_str(), "", "/tmp/doc"); }, 0, 0, true},
        {"config at its limit", [&] { return get_config_file(ok.c_str(), "", "/tmp/doc"); }, 1, 16384, true},
        {"config one byte over", [&] { return get_config_file(big.c_str(), "", "/tmp/doc"); }, 0, 0, true},
        {"content at its limit", [&] { return get_content_file(ok.c_str(), "", "/tmp/doc"); }, 1, 102400, true},
        {"content one byte over", [&] { return get_content_file(big.c_str(), "", "/tmp/doc"); }, 0, 0, true},
        {"download request", [&] { return get_dl_request_file(ok.c_str(), "001A2B3C4D5E", 2, "/tmp/doc"); }, 1,
         16384, true},
        {"download request over", [&] { return get_dl_request_file(big.c_str(), "001A2B3C4D5E", 1, "/tmp/doc"); },
         0, 0, true},
        {"command list, no server", [] { return get_command_file("", "", "/tmp/doc"); }, 0, 0, false},
        {"download request, no server", [] { return get_dl_request_file("", "m", 1, "/tmp/doc"); }, 0, 0, false},
        // The configuration is fetched even from an empty server, which wget then refuses.
        {"config, no server", [] { return get_config_file("", "", "/tmp/doc"); }, 0, 0, true},
        {"missing document", [] { return get_command_file(CmsSim::url("/none").c_str(), "", "/tmp/doc"); }, 0, 0,
         true},
        {"login wanted", [] { return get_content_file(CmsSim::url("/login").c_str(), "", "/tmp/doc"); }, 0, 0, true},
        {"stalled for good", [] { return get_content_file(CmsSim::url("/stuck").c_str(), "", "/tmp/doc"); }, 0, 0,
         true},
        {"stalled a while", [] { return get_content_file(CmsSim::url("/pause").c_str(), "", "/tmp/doc"); }, 1, 300,
         true},
        {"quote and blank in the URL",
         [] {
             char url[513];
             copy_text(url, "HTTP://127.0.0.1:8080/a b's.txt");
             return ftp_file(url, "/tmp/doc", 0, nullptr);
         },
         1, 8, true},
    };
    for (const auto& c : cases) {
        unlink("/tmp/doc");
        fake.clear();
        EXPECT_EQ(c.fetch(), c.result) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(sandbox::read_file("/tmp/doc").size(), c.bytes) << c.what;
        }
        auto commands = fake.commands();
        EXPECT_EQ(!commands.empty(), c.started) << c.what;
        // wget is killed on every way out, success included.
        if (c.started) {
            EXPECT_EQ(commands.back(), "killall -9 wget") << c.what;
        }
        EXPECT_FALSE(wget_left()) << c.what;
        if (std::string(c.what) == "stalled for good") {
            // One second before the start, then ten 2-second polls without a byte.
            auto sleeps = fake.sleeps();
            EXPECT_EQ(std::accumulate(sleeps.begin(), sleeps.end(), 0u), 21u);
        }
    }
    EXPECT_EQ(CmsSim::requests("GET /ok/dlreq.aspx?player=001A2B3C4D5E&pri=2 200 16384").size(), 1u);
    EXPECT_EQ(CmsSim::requests("GET /a%20b's.txt 200 8").size(), 1u);
}

TEST_F(Transfers, MediaDownloadOutcomes)
{
    CmsSim cms({"--fault", "/m/login.mp4", "status=401", "--fault", "/m/secret.mp4", "auth=agent:pw", "--fault",
                "/m/stuck.mp4", "stall=100", "--fault", "/m/stuck-early.mp4", "stall=10", "--fault", "/m/pause.mp4",
                "stall=100/1", "--fault", "/m/cut.mp4", "drop=500"});
    const std::string body(1000, 'v');
    for (const char* name : {"clip.mp4", "login.mp4", "secret.mp4", "stuck.mp4", "stuck-early.mp4", "pause.mp4",
                             "cut.mp4", "logo.png"})
        CmsSim::put(std::string("/m/") + name, body);
    CmsSim::put("/m/short.mp4", std::string(20, 's'));

    const struct {
        const char* what;
        std::string url;
        const char* fname;
        int media_index;
        const char* auth;
        int code;
        const char* stored;  // where the file is after a success
    } cases[] = {
        {"complete", CmsSim::url("/m/clip.mp4"), "clip.mp4", 0, "", 1, "/mnt/hd4/video/clip.mp4"},
        {"picture folder", CmsSim::url("/m/logo.png"), "logo.png", 2, "", 1, "/mnt/hd4/picture/logo.png"},
        {"index out of range", CmsSim::url("/m/clip.mp4"), "c2.mp4", 7, "", 1, "/mnt/hd4/video/c2.mp4"},
        {"name with folders", CmsSim::url("/m/clip.mp4"), "../../hd3/x.mp4", 0, "", 1, "/mnt/hd4/video/x.mp4"},
        {"credentials sent", CmsSim::url("/m/secret.mp4"), "s.mp4", 0, "YWdlbnQ6cHc=", 1, "/mnt/hd4/video/s.mp4"},
        {"credentials wanted", CmsSim::url("/m/secret.mp4"), "s.mp4", 0, "", 133, nullptr},
        {"login refused", CmsSim::url("/m/login.mp4"), "l.mp4", 0, "", 133, nullptr},
        {"under 32 bytes", CmsSim::url("/m/short.mp4"), "short.mp4", 0, "", 132, nullptr},
        {"missing", CmsSim::url("/m/none.mp4"), "none.mp4", 0, "", 134, nullptr},
        {"connection refused", "http://127.0.0.1:9/m/clip.mp4", "r.mp4", 0, "", 134, nullptr},
        {"body cut short", CmsSim::url("/m/cut.mp4"), "cut.mp4", 0, "", 134, nullptr},
        {"stalled for good", CmsSim::url("/m/stuck.mp4"), "stuck.mp4", 0, "", 134, nullptr},
        {"stalled before 32 bytes", CmsSim::url("/m/stuck-early.mp4"), "e.mp4", 0, "", 132, nullptr},
        {"stalled a while", CmsSim::url("/m/pause.mp4"), "pause.mp4", 0, "", 1, "/mnt/hd4/video/pause.mp4"},
    };
    for (const auto& c : cases) {
        sandbox::clear_calls();
        prepare(c.url, c.fname, c.media_index, c.auth);
        ftp_file_to_hd(nullptr);
        EXPECT_EQ(status.code, c.code) << c.what;
        if (c.stored) {
            EXPECT_EQ(sandbox::read_file(c.stored), body) << c.what;
        }
        EXPECT_FALSE(sandbox::exists(kTemp)) << c.what;
        EXPECT_FALSE(sandbox::exists("/mnt/hd4/picture/tempfile.xxx")) << c.what;
        EXPECT_FALSE(sandbox::exists("/mnt/hd3/x.mp4")) << c.what;
        if (c.code != 1) {
            EXPECT_EQ(file_transfer_progress, 0u) << c.what;
        }
        EXPECT_FALSE(sandbox::is_writable("/mnt/hd4")) << c.what;
        EXPECT_FALSE(wget_left()) << c.what;
        auto calls = sandbox::calls();
        ASSERT_FALSE(calls.empty()) << c.what;
        EXPECT_EQ(calls.back(), "mount -o remount,noatime,nodiratime,ro /dev/ide/host0/bus0/target0/lun0/part4 /mnt/hd4")
            << c.what;
    }

    // A URL that fills its record without an end fails before wget starts, and leaves
    // the media partition writable, as it always has.
    fake.clear();
    prepare("", "long.mp4");
    std::memset(status.url, 'x', sizeof status.url);
    ftp_file_to_hd(nullptr);
    EXPECT_EQ(status.code, 134);
    EXPECT_TRUE(sandbox::is_writable("/mnt/hd4"));
    for (const auto& command : fake.commands()) EXPECT_EQ(command.find("wget"), std::string::npos) << command;
    sandbox::set_writable(4, false);
}

TEST_F(Transfers, MediaFileAppearsOnlyAfterTheRenameAndAnAbandonedOneLeavesNothing)
{
    // 48 KB at 16 KB a second: longer than the stall time-out, but never without progress.
    CmsSim cms({"--fault", "/m/slow.mp4", "rate=16k", "--fault", "/m/stuck.mp4", "stall=100"});
    const std::string body(48 * 1024, 'w');
    CmsSim::put("/m/slow.mp4", body);
    CmsSim::put("/m/stuck.mp4", body);

    prepare(CmsSim::url("/m/slow.mp4"), "slow.mp4");
    std::thread slow(ftp_file_to_hd, nullptr);
    ASSERT_TRUE(sandbox::wait_until([] { return sandbox::exists(kTemp) && status.code == 255; }));
    bool early = false;  // the final name seen while the transfer still ran
    while (status.code == 255) {
        early = early || sandbox::exists("/mnt/hd4/video/slow.mp4");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    slow.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(sandbox::read_file("/mnt/hd4/video/slow.mp4"), body);
    EXPECT_FALSE(sandbox::exists(kTemp));

    prepare(CmsSim::url("/m/stuck.mp4"), "stuck.mp4");
    std::thread stuck(ftp_file_to_hd, nullptr);
    ASSERT_TRUE(sandbox::wait_until([] { return file_transfer_progress == 100; }));
    g_stopFileDownload = 1;
    stuck.join();
    EXPECT_EQ(status.code, 135);
    EXPECT_EQ(file_transfer_progress, 0u);
    EXPECT_FALSE(sandbox::exists(kTemp));
    EXPECT_FALSE(sandbox::exists("/mnt/hd4/video/stuck.mp4"));
    EXPECT_FALSE(wget_left());
}

TEST_F(Transfers, FtpFetchAndRefusedLogin)
{
    std::system("mkdir -p /tmp/ftp");
    sandbox::write_file("/tmp/ftp/command.txt", "ContentID=42\n");
    sandbox::write_file("/tmp/ftp/clip.mp4", std::string(5000, 'f'));
    FtpServer ftp;

    char url[513];
    copy_text(url, "ftp://agent:secret@127.0.0.1:2121/command.txt");
    EXPECT_EQ(ftp_file(url, "/tmp/doc", 16384, nullptr), 1);
    EXPECT_EQ(sandbox::read_file("/tmp/doc"), "ContentID=42\n");
    copy_text(url, "ftp://agent:wrong@127.0.0.1:2121/command.txt");
    EXPECT_EQ(ftp_file(url, "/tmp/doc2", 16384, nullptr), 0);

    prepare("ftp://agent:secret@127.0.0.1:2121/clip.mp4", "clip.mp4");
    ftp_file_to_hd(nullptr);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(sandbox::read_file("/mnt/hd4/video/clip.mp4"), std::string(5000, 'f'));
    prepare("ftp://agent:wrong@127.0.0.1:2121/clip.mp4", "clip2.mp4");
    ftp_file_to_hd(nullptr);
    EXPECT_EQ(status.code, 133);
    EXPECT_FALSE(sandbox::exists(kTemp));
}

}  // namespace
