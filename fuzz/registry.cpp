// The text form of a registry root, as the layer reads a registry file. Parsing never fails; what
// it read is written back by the next change, so the formatted text must read cleanly into the
// same keys and values, and every key must be found again by its path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "platform/detail/RegistryFile.h"

namespace {

void Walk(const RegistryFile& file, const std::string& path, int depth)
{
    const RegistryKey* key = file.FindKey(path);
    if (key == nullptr)
        fuzz::Fail("a listed key is not found", path);
    for (const RegistryValue& value : key->values)
        if (RegistryFile::FindValue(*key, value.name) == nullptr)
            fuzz::Fail("a listed value is not found", path + " " + value.name);
    if (depth > 64)
        return;
    for (const std::string& name : file.Subkeys(path))
        Walk(file, path.empty() ? name : path + "\\" + name, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegistryFile file;
    file.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    Walk(file, "", 0);

    const std::string text = file.Format("fuzz");
    RegistryFile again;
    again.Parse(text);
    if (!again.Clean())
        fuzz::Fail("a formatted registry does not read cleanly", text);
    if (again.Format("fuzz") != text)
        fuzz::Fail("a formatted registry reads back as another one", text);
    return 0;
}
