// The passwords of games on the way a user sets them with `zelp game set`: into a real desktop
// keyring and out of every file of the home, given by a command, or in the game's file with a
// note where no keyring answers; a mail check logs in to a real mailbox with each of them.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/ChildCommand.h"
#include "tests/host/ZelpTestSupport.h"
#include "tests/mail/RealServers.h"

namespace {

// One process of the private keyring: started with its own environment, stopped (SIGTERM, then
// SIGKILL after 5 s) by the destructor.
class Daemon {
public:
    Daemon(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
           const std::string& input)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (spawned != 0)
            m_pid = -1;
        else if (!input.empty())
            (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
        m_out = out[0];
    }
    ~Daemon()
    {
        ::close(m_out);
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 500 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            ::usleep(10000);
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }
    // The first line it prints, waiting at most 10 s.
    std::string FirstLine()
    {
        std::string line;
        for (int i = 0; i < 1000 && line.find('\n') == std::string::npos; ++i) {
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, static_cast<size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// A session bus of the test program's own with gnome-keyring's Secret Service on it, its
// keyrings in a temporary folder, unlocked; shared by the tests and stopped at the end.
class PrivateKeyring {
public:
    static PrivateKeyring& Get()
    {
        static PrivateKeyring keyring;
        return keyring;
    }
    bool Ready() const { return m_ready; }
    // What zelp and secret-tool need to reach it.
    const std::vector<std::string>& Environment() const { return m_environment; }
    // secret-tool with this keyring: its exit status and output.
    ChildCommand::Result SecretTool(std::vector<std::string> arguments, const std::string& input = "",
                                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const
    {
        std::vector<std::string> command = {"env"};
        command.insert(command.end(), m_environment.begin(), m_environment.end());
        command.push_back("secret-tool");
        command.insert(command.end(), arguments.begin(), arguments.end());
        return ChildCommand::Run(command, input, limit);
    }

private:
    PrivateKeyring()
    {
        ::mkdir((m_folder / "run").c_str(), 0700);
        const std::vector<std::string> base = {"HOME=" + m_folder / "home", "XDG_DATA_HOME=" + m_folder / "data",
                                               "XDG_RUNTIME_DIR=" + m_folder / "run",
                                               "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
        // A bus that starts no services: the keyring below is the only Secret Service on it.
        const std::string config = m_folder.Write(
            "bus.conf", "<busconfig><type>session</type><listen>unix:dir=" + m_folder.Path() +
                            "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                            "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        m_bus = std::make_unique<Daemon>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, base, "");
        const std::string address = m_bus->FirstLine();
        if (address.empty())
            return;
        m_environment = base;
        m_environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        // A password on the standard input makes the login keyring, unlocked and the default one.
        m_keyring = std::make_unique<Daemon>(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            m_environment, "test-unlock");
        // Ready once it answers; at most 20 s.
        for (int i = 0; i < 20 && !m_ready; ++i) {
            m_ready = SecretTool({"store", "--label=probe", "zelp-test", "probe"}, "x", std::chrono::seconds(1)).exitStatus == 0;
            if (!m_ready)
                ::usleep(100000);
        }
        m_environment.push_back("ZELP_KEYRING=");
    }

    TempDir m_folder;
    std::vector<std::string> m_environment;
    std::unique_ptr<Daemon> m_bus;
    std::unique_ptr<Daemon> m_keyring;
    bool m_ready = false;
};

class PasswordsTest : public ZelpBinaryTest {
protected:
    // Every file below the home that holds `text`.
    std::vector<std::string> FilesHolding(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Home()))
            if (entry.is_regular_file() && ReadFile(entry.path()).find(text) != std::string::npos)
                found.push_back(entry.path());
        return found;
    }
    // The value of `key` in the game's file, as stored.
    std::string Stored(const std::string& game, const std::string& key) const
    {
        for (const std::string& line : Lines(ReadFile(Home() + "/games/" + game + ".game")))
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        return "";
    }
    // A mail game on a fresh real mailbox (password "secret") that holds one message;
    // `password` is the KEY=VALUE that gives the password.
    void SetUpMailGame(const std::string& password, const ZelpProcess::Options& options, std::string* err = nullptr)
    {
        RealServers& servers = RealServers::Get();
        const std::string user = servers.NewMailbox();
        servers.Deliver(user, "From: server@galaxy.test\nSubject: Galaxy report\nMessage-ID: <r7@galaxy.test>\n\n"
                              "GALAXY TURN 7\nreport\n");
        const auto set = Zelp({"game", "set", "Galaxy", "TRNMode=mail", "SrvPOP3=127.0.0.1",
                               "PortPOP3=" + std::to_string(servers.Pop3Port()), "UsrPOP3=" + user, "SubjPOP3=Galaxy",
                               password}, options);
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        if (err)
            *err = set.err;
        else
            EXPECT_EQ(set.err, "");
    }
    // A mail check; true when it logged in and handed over the message of the mailbox.
    bool CheckLogsIn(const ZelpProcess::Options& options) const
    {
        const auto run = Zelp({"run", "--check", "--for", "8"}, options);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const bool received = run.out.find("\nreceived Body=GALAXY TURN 7") != std::string::npos;
        EXPECT_TRUE(received) << run.out << run.err;
        return received;
    }
    static ZelpProcess::Options WithKeyring()
    {
        PrivateKeyring& keyring = PrivateKeyring::Get();
        return {keyring.Environment(), false};
    }
};

TEST_F(PasswordsTest, APasswordSetGoesToTheKeyringAndNoFileWhileTheMailCheckLogsInWithIt)
{
    PrivateKeyring& keyring = PrivateKeyring::Get();
    ASSERT_TRUE(keyring.Ready()) << "the private Secret Service did not start";
    SetUpMailGame("PswdPOP3=secret", WithKeyring());

    const std::string id = Stored("Galaxy", "PswdPOP3Keyring");
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(keyring.SecretTool({"lookup", "zelp-password", id}).out, "secret");
    EXPECT_EQ(FilesHolding("secret"), std::vector<std::string>{});
    EXPECT_EQ(Zelp({"game", "show", "--all", "Galaxy"}, WithKeyring()).out.find("secret"), std::string::npos);
    EXPECT_NE(Zelp({"game", "set", "Galaxy", "--mail"}, WithKeyring()).out.find("PswdPOP3    needed    set: *****"),
              std::string::npos);

    EXPECT_TRUE(CheckLogsIn(WithKeyring()));
    // The run handed the password to the plug-in and wrote the game back: still only the reference.
    EXPECT_EQ(FilesHolding("secret"), std::vector<std::string>{});
    EXPECT_EQ(Stored("Galaxy", "PswdPOP3Keyring"), id);
}

TEST_F(PasswordsTest, ChangingUnsettingAndRemovingReachTheKeyring)
{
    PrivateKeyring& keyring = PrivateKeyring::Get();
    ASSERT_TRUE(keyring.Ready()) << "the private Secret Service did not start";
    ASSERT_EQ(Zelp({"game", "set", "G", "PswdPOP3=one", "Password=pw"}, WithKeyring()).exitStatus, 0);
    const std::string mailbox = Stored("G", "PswdPOP3Keyring");
    const std::string game = Stored("G", "PasswordKeyring");
    ASSERT_FALSE(mailbox.empty());
    ASSERT_FALSE(game.empty());
    EXPECT_NE(mailbox, game);

    ASSERT_EQ(Zelp({"game", "set", "G", "PswdPOP3=two"}, WithKeyring()).exitStatus, 0);
    EXPECT_EQ(Stored("G", "PswdPOP3Keyring"), mailbox);
    EXPECT_EQ(keyring.SecretTool({"lookup", "zelp-password", mailbox}).out, "two");

    ASSERT_EQ(Zelp({"game", "unset", "G", "PswdPOP3"}, WithKeyring()).exitStatus, 0);
    EXPECT_EQ(Stored("G", "PswdPOP3Keyring"), "");
    EXPECT_NE(keyring.SecretTool({"lookup", "zelp-password", mailbox}).exitStatus, 0);

    // A command replaces the stored password, and its item goes.
    ASSERT_EQ(Zelp({"game", "set", "G", "PasswordCommand=echo pw"}, WithKeyring()).exitStatus, 0);
    EXPECT_EQ(Stored("G", "PasswordKeyring"), "");
    EXPECT_NE(keyring.SecretTool({"lookup", "zelp-password", game}).exitStatus, 0);

    ASSERT_EQ(Zelp({"game", "set", "G", "Password=again"}, WithKeyring()).exitStatus, 0);
    const std::string again = Stored("G", "PasswordKeyring");
    EXPECT_EQ(Stored("G", "PasswordCommand"), "");
    ASSERT_EQ(Zelp({"game", "remove", "G"}, WithKeyring()).exitStatus, 0);
    EXPECT_NE(keyring.SecretTool({"lookup", "zelp-password", again}).exitStatus, 0);
}

TEST_F(PasswordsTest, APasswordCommandGivesItsFirstLineAndNothingIsStored)
{
    const std::string file = m_folder.Write("pw", "secret\nsecond line\n");
    // No keyring here: a command needs none, and no note is due.
    SetUpMailGame("PswdPOP3Command=cat '" + file + "'", {});
    EXPECT_EQ(FilesHolding("secret"), std::vector<std::string>{});
    EXPECT_TRUE(CheckLogsIn({}));
    EXPECT_EQ(FilesHolding("secret"), std::vector<std::string>{});

    // A failing command is said, and the run goes on without a password.
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "PswdPOP3Command=echo no >&2; exit 3"}).exitStatus, 0);
    const auto run = Zelp({"run", "--for", "1"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("zelp: warning: the command of PswdPOP3 of the game \"Galaxy\" failed (exit status 3: no); "
                           "the plug-in gets no password\n"),
              std::string::npos)
        << run.err;
}

TEST_F(PasswordsTest, WithoutAKeyringThePasswordStaysInTheFileWithOneNote)
{
    const ZelpProcess::Options noBus = {{"ZELP_KEYRING=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + m_folder.Path()}, false};
    std::string err;
    SetUpMailGame("PswdPOP3=secret", noBus, &err);
    EXPECT_EQ(err, "zelp: note: no desktop keyring (Secret Service) answers; PswdPOP3 of the game \"Galaxy\" stays in "
                   "its file in the home\n");
    EXPECT_EQ(Stored("Galaxy", "PswdPOP3"), "secret");
    EXPECT_EQ(Zelp({"game", "show", "Galaxy"}, noBus).out.find("secret"), std::string::npos);
    // An unchanged password is not noted again, and the check logs in as always.
    EXPECT_EQ(Zelp({"game", "set", "Galaxy", "PswdPOP3=secret"}, noBus).err, "");
    EXPECT_TRUE(CheckLogsIn(noBus));

    // A keyring on the bus, but no secret-tool to reach it: the same, with the reason.
    if (!PrivateKeyring::Get().Ready())
        return;
    std::vector<std::string> noTool = PrivateKeyring::Get().Environment();
    for (std::string& entry : noTool)
        if (entry.rfind("PATH=", 0) == 0)
            entry = "PATH=/nonexistent";
    const auto set = Zelp({"game", "set", "Galaxy", "PswdPOP3=other"}, {noTool, false});
    EXPECT_EQ(set.exitStatus, 0);
    EXPECT_EQ(set.err, "zelp: note: no desktop keyring (Secret Service) answers (secret-tool: cannot run secret-tool: "
                       "No such file or directory); PswdPOP3 of the game \"Galaxy\" stays in its file in the home\n");
    EXPECT_EQ(Stored("Galaxy", "PswdPOP3"), "other");
}

} // namespace
