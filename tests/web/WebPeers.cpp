#include "tests/web/WebPeers.h"

#include "tests/support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string SourceDir()
{
    const char* source = std::getenv("POSTRIDER_SOURCE_DIR");
    return source != nullptr ? source : WEB_TESTS_SOURCE_DIR;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary, std::ios::binary) << bytes;
    fs::rename(temporary, path);
}

// Starts `words` in a process group of its own; 0 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& words, const std::string& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
                 posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0 &&
                 posix_spawnattr_setpgroup(&attributes, 0) == 0;
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (ready && posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Waits (bounded) for a child to end; true when it did.
bool Reap(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int local = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &local, WNOHANG);
        if (done == pid || done < 0) {
            if (status != nullptr)
                *status = local;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int RunScript(const std::vector<std::string>& words, const std::string& log)
{
    const pid_t pid = Spawn(words, log);
    int status = 0;
    if (pid == 0 || !Reap(pid, std::chrono::seconds(60), &status))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WebTestEnvironment : public ::testing::Environment {
public:
    // The proxy variables of whoever runs the tests must not reroute loopback requests; tests
    // that want them set them. Runs before any test starts a thread.
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            unsetenv(name);
        // The connection settings the tests write go to a registry of their own.
        std::string pattern = (fs::temp_directory_path() / "postrider-web-registry-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_registry = pattern;
            setenv("POSTRIDER_REGISTRY_DIR", m_registry.c_str(), 1);
        }
    }
    void TearDown() override
    {
        WebPeers::StopStarted();
        std::error_code ignored;
        if (!m_registry.empty())
            fs::remove_all(m_registry, ignored);
    }

private:
    std::string m_registry;
};
::testing::Environment* const g_stopAtEnd = ::testing::AddGlobalTestEnvironment(new WebTestEnvironment);

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::string RecordedRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (Lower(key) == Lower(name))
            return value;
    return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return Lower(h.first) == Lower(name); });
}

WebPeers& WebPeers::Instance()
{
    static WebPeers peers;
    return peers;
}

WebPeers& WebPeers::Get()
{
    WebPeers& peers = Instance();
    if (!peers.m_started && !peers.m_failed)
        peers.m_failed = !peers.Start();
    if (peers.m_failed)
        ADD_FAILURE() << "the web test peers did not start; see the logs in " << peers.m_work;
    return peers;
}

void WebPeers::StopStarted() { Instance().Stop(); }

bool WebPeers::Start()
{
    m_started = true;
    std::string pattern = (fs::temp_directory_path() / "postrider-web-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    m_work = pattern;
    const std::string web = m_work + "/web";
    fs::create_directories(web);
    m_webPid = Spawn({"/usr/bin/python3", SourceDir() + "/tests/web/game_web_server.py", web}, m_work + "/web.log");
    if (m_webPid == 0)
        return false;
    for (int i = 0; i < 200 && m_webPort == 0; ++i) {
        if (fs::exists(web + "/port"))
            m_webPort = std::atoi(ReadFile(web + "/port").c_str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (m_webPort == 0)
        return false;

    // Another program may take the port between our look and the proxy's bind: try again then.
    for (int attempt = 0; attempt < 5 && m_proxyPort == 0; ++attempt) {
        const int port = FreePort();
        if (RunScript({"/bin/bash", SourceDir() + "/tests/peers/tinyproxy.sh", "start", m_work + "/proxy",
                       std::to_string(port), ProxyUser, ProxyPassword, std::to_string(getpid())},
                      m_work + "/tinyproxy-script.log") == 0)
            m_proxyPort = port;
    }
    return m_proxyPort != 0;
}

void WebPeers::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    if (m_webPid != 0) {
        kill(-m_webPid, SIGTERM);
        if (!Reap(m_webPid, std::chrono::seconds(5))) {
            kill(-m_webPid, SIGKILL);
            Reap(m_webPid, std::chrono::seconds(5));
        }
        m_webPid = 0;
    }
    if (m_proxyPort != 0)
        RunScript({"/bin/bash", SourceDir() + "/tests/peers/tinyproxy.sh", "stop", m_work + "/proxy"},
                  m_work + "/tinyproxy-script.log");
    std::error_code ignored;
    fs::remove_all(m_work, ignored);
}

std::string WebPeers::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_webPort); }

void WebPeers::Page(const std::string& name, const std::string& body, const std::string& behaviour) const
{
    WriteFile(m_work + "/web/pages/" + name, body);
    if (!behaviour.empty())
        Behaviour(name, behaviour);
}

void WebPeers::Behaviour(const std::string& name, const std::string& behaviour) const
{
    WriteFile(m_work + "/web/pages/" + name + ".json", behaviour);
}

size_t WebPeers::Mark() const
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(m_work + "/web/requests"))
        if (entry.path().extension() == ".req")
            ++count;
    return count;
}

std::vector<RecordedRequest> WebPeers::RequestsSince(size_t mark) const
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(m_work + "/web/requests"))
        if (entry.path().extension() == ".req")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<RecordedRequest> requests;
    for (size_t i = mark; i < files.size(); ++i) {
        const std::string text = ReadFile(files[i]);
        RecordedRequest request;
        size_t pos = text.find('\n');
        const std::string first = text.substr(0, pos);
        request.method = first.substr(0, first.find(' '));
        request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        ++pos;
        while (pos < text.size() && text[pos] != '\n') {
            const size_t end = text.find('\n', pos);
            const std::string line = text.substr(pos, end - pos);
            const size_t colon = line.find(':');
            request.headers.emplace_back(line.substr(0, colon), line.substr(std::min(colon + 2, line.size())));
            pos = end + 1;
        }
        request.body = text.substr(std::min(pos + 1, text.size()));
        requests.push_back(std::move(request));
    }
    return requests;
}
