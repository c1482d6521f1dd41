// wget-compat as the agent meets it: the sandbox's `wget`, fetching from cms-sim and from a
// Debian FTP server (pyftpdlib) on loopback, watched through its status files. Its
// timings are shortened for the tests. (Its progress while a file comes in is what every
// transfer of the download manager's test and of the scenarios watches.)
#include <gtest/gtest.h>
#include <string>

#include "support/cms_sim.h"
#include "support/sandbox.h"

namespace {

// Its stall time and the pace of its progress lines, shortened for every run here.
[[maybe_unused]] const int paced = setenv("WGET_COMPAT_STALL_SECONDS", "0.3", 1) + setenv("WGET_COMPAT_PROGRESS_SECONDS", "0.05", 1);

// Runs a wget command line to its end: its exit status.
int wget(const std::string& args)
{
    std::system("rm -f /tmp/wgetStat.txt /tmp/wgetErr.txt /tmp/out /tmp/wget.err");
    return Peer::exit_status(std::system(("wget " + args + " 2>/tmp/wget.err").c_str()));
}

// The outcomes the download manager's transfers do not reach: credentials, a stall that
// ends, no server, no host, nowhere to write. (A 404, a 401, a body cut short and one
// longer than declared are rows of the manager's own table, read back through the agent.)
TEST(WgetCompat, EveryOutcomeHasItsLineAndExitStatus)
{
    CmsSim cms({"--fault", "/secret", "auth=agent:pw", "--fault", "/pause", "stall=100/0.8"});
    for (const char* path : {"/secret", "/pause", "/ok"}) CmsSim::put(path, std::string(1000, 'b'));
    const std::string base = "'" + CmsSim::url("");
    const struct {
        std::string args;
        int exit;
        const char *error, *progress;  // the line in wgetErr.txt from its start ("": no file), the last progress line
    } cases[] = {
        {base + "/ok' -O /tmp/out", 0, "", "100%|1000"},
        {base + "/secret' -O /tmp/out", 1, "login:", "  0%|0"},
        {base + "/secret' -O /tmp/out --header 'Authorization: Basic YWdlbnQ6cHc='", 0, "", "100%|1000"},
        {"'http://agent:pw@127.0.0.1:8080/secret' -O/tmp/out", 0, "", "100%|1000"},
        // A stall is reported while it lasts, and the report goes when bytes flow again.
        {base + "/pause' --output-document=/tmp/out", 0, "", "100%|1000"},
        {"'http://127.0.0.1:9/x' -O /tmp/out", 1, "ERROR: connection refused", "  0%|0"},
        {"'http://no-such-host.invalid/x' -O /tmp/out", 1, "ERROR: unknown host", "  0%|0"},
        {base + "/ok' -O /mnt/hd4/out", 1, "ERROR: cannot write the output file", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(wget(c.args), c.exit);
        const std::string error = sandbox::read_file("/tmp/wgetErr.txt");
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(error.empty() ? 0 : std::count(error.begin(), error.end(), '\n'), *c.error ? 1 : 0);
        if (!*c.error) {
            EXPECT_EQ(sandbox::read_file("/tmp/out"), std::string(1000, 'b'));
        }
        if (c.progress) {
            EXPECT_EQ(sandbox::read_file("/tmp/wgetStat.txt"), std::string(c.progress) + "\n");
        }
    }
}

TEST(WgetCompat, FtpAndTheCommandLine)
{
    std::system("mkdir -p /tmp/ftp");
    sandbox::write_file("/tmp/ftp/clip.mp4", std::string(5000, 'f'));
    // A wrong password is answered at once rather than after the server's usual pause.
    Peer ftp({"/usr/bin/python3", "-c", R"(from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
FTPHandler.authorizer = DummyAuthorizer()
FTPHandler.authorizer.add_user('agent', 'secret', '/tmp/ftp')
FTPHandler.auth_failed_timeout = 0
server = FTPServer(('127.0.0.1', 2121), FTPHandler)
print('ready', flush=True)
server.serve_forever())"},
             "/tmp/ftp.out");
    ASSERT_TRUE(wait_for_line("/tmp/ftp.out", "ready"));
    EXPECT_EQ(wget("ftp://agent:secret@127.0.0.1:2121/clip.mp4 -O /tmp/out"), 0);
    EXPECT_EQ(sandbox::read_file("/tmp/out"), std::string(5000, 'f'));
    EXPECT_EQ(wget("ftp://agent:wrong@127.0.0.1:2121/clip.mp4 -O /tmp/out"), 1);
    EXPECT_EQ(sandbox::read_file("/tmp/wgetErr.txt").substr(0, 6), "login:");

    // Its help is no error (what it says is its own text, not checked again here); a wrong
    // command line is refused.
    EXPECT_EQ(wget("--help >/tmp/help.txt"), 0);
    for (const char* args : {"", "http://h/x", "http://h/x -O f --tries=3", "http://h/x http://h/y -O f"}) {
        EXPECT_EQ(wget(args), 2) << args;
        EXPECT_NE(sandbox::read_file("/tmp/wget.err").find("usage: wget 'URL' -O FILE"), std::string::npos) << args;
    }
}

}  // namespace
