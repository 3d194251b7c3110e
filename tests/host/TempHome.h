// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Each object owns one freshly created folder under the system temporary directory; copying is
// deleted, so exactly one destructor removes it.
class TempHome {
public:
    TempHome()
    {
        // mkdtemp overwrites the trailing XXXXXX in place, so after the call pattern holds the
        // created folder's actual path.
        std::string pattern = (std::filesystem::temp_directory_path() / "zelp-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempHome()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
