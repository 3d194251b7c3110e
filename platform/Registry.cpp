/*
 * Serves the registry calls from two RegistryStore objects, one per root, behind one process-wide
 * mutex. Handles are numbers mapped to OpenKey records (root, path, access); the two predefined
 * roots need no record. Each call resolves its handle and has the root's store refreshed through
 * Prepare, which also checks that the key still exists. A call then reads Content() or changes the
 * store through Update, whose callback works on the current content and sets `changed` only when
 * something differs. Values are compared and stored as raw bytes.
 */
#include "platform/Registry.h"

#include "platform/detail/RegistryStore.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

// One mebibyte; RegSetValueExA refuses larger sizes before it takes any lock.
constexpr DWORD kMaxValueSize = 1024 * 1024;

// Indexes RegistryState::stores; RootCount is that array's size.
enum Root { CurrentUser = 0, LocalMachine = 1, RootCount = 2 };

struct OpenKey {
    int root;
    std::string path; // as given when opened; resolved again at every use
    REGSAM access;
};

// The mutex guards everything here: the stores, the handle table and the id counter.
struct RegistryState {
    std::mutex mutex;
    RegistryStore stores[RootCount] = {RegistryStore("HKEY_CURRENT_USER"), RegistryStore("HKEY_LOCAL_MACHINE")};
    std::unordered_map<uintptr_t, OpenKey> handles;
    // Ids count up by one from here, so closing a handle does not hand its id to the next open.
    uintptr_t nextHandle = 0x1000;
};

// Built on first use, never destroyed: registry calls may come from static destructors.
RegistryState& State()
{
    static RegistryState* state = new RegistryState;
    return *state;
}

// A copy of a handle's fields, taken under the lock, so later steps need not look the handle up
// again.
struct Resolved {
    int root;
    std::string path;
    REGSAM access;
};

LONG Resolve(RegistryState& st, HKEY key, Resolved& out)
{
    auto id = reinterpret_cast<uintptr_t>(key);
    // Example: HKEY_LOCAL_MACHINE resolves to root 1, path "" and KEY_ALL_ACCESS. Any other value
    // must be in the handle table.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        out = Resolved{key == HKEY_CURRENT_USER ? CurrentUser : LocalMachine, std::string(), KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto it = st.handles.find(id);
    if (it == st.handles.end())
        return ERROR_INVALID_HANDLE;
    out = Resolved{it->second.root, it->second.path, it->second.access};
    return ERROR_SUCCESS;
}

// Joins a handle's path with a relative one; nullopt for an empty name inside sub.
std::optional<std::string> Join(const std::string& base, LPCSTR sub)
{
    std::string rel = sub ? sub : "";
    if (!rel.empty() && rel.back() == '\\')
        rel.pop_back(); // one trailing separator is harmless
    if (rel.empty())
        return base;
    if (rel.front() == '\\' || rel.back() == '\\' || rel.find("\\\\") != std::string::npos)
        return std::nullopt;
    return base.empty() ? rel : base + '\\' + rel;
}

HKEY NewHandle(RegistryState& st, int root, std::string path, REGSAM access)
{
    uintptr_t id = st.nextHandle++;
    st.handles.emplace(id, OpenKey{root, std::move(path), access});
    return reinterpret_cast<HKEY>(id);
}

// Looks up the handle and brings its root's content up to date; the handle's key must exist.
LONG Prepare(RegistryState& st, HKEY key, Resolved& r)
{
    // Refresh brings the store up to date before any reading, so changes written by other
    // processes are seen.
    LONG rc = Resolve(st, key, r);
    if (rc == ERROR_SUCCESS)
        rc = st.stores[r.root].Refresh();
    if (rc == ERROR_SUCCESS && !st.stores[r.root].Content().FindKey(r.path))
        rc = ERROR_KEY_DELETED;
    return rc;
}

} // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub, DWORD options, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto path = Join(r.path, sub);
    if (!path)
        return ERROR_BAD_PATHNAME;
    const RegistryKey* found = st.stores[r.root].Content().FindKey(*path);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(st, r.root, found->path, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     void* security, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto path = Join(r.path, sub);
    if (!path)
        return ERROR_BAD_PATHNAME;
    RegistryStore& store = st.stores[r.root];
    bool created = false;
    std::string display;
    if (const RegistryKey* found = store.Content().FindKey(*path)) {
        display = found->path;
    } else {
        // The parent handle's access is checked only when a key must be created. An existing key
        // opens without KEY_CREATE_SUB_KEY.
        if (!(r.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        rc = store.Update([&](RegistryFile& content, bool& changed) -> LONG {
            if (!content.FindKey(r.path))
                return ERROR_KEY_DELETED; // removed by another process meanwhile
            display = content.CreateKey(*path, created).path;
            // If the key appeared in the refreshed content, nothing is written and the disposition
            // reports an existing key.
            changed = created;
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    *result = NewHandle(st, r.root, display, access);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    // A non-null reserved, or a buffer without a size, gives ERROR_INVALID_PARAMETER.
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(r.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    // Prepare found this path under the same lock, so k is not null.
    const RegistryKey* k = st.stores[r.root].Content().FindKey(r.path);
    const RegistryValue* v = RegistryFile::FindValue(*k, name ? name : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    auto stored = static_cast<DWORD>(v->data.size());
    if (data) {
        // Example: a 10-byte value with *size 4 sets *size to 10 and returns 234; data is not
        // written.
        if (*size < stored) {
            *size = stored;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v->data.data(), stored);
    }
    // With data null, only the size is reported, so a caller can ask first and then call again
    // with a buffer of that size.
    if (size)
        *size = stored;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    // A null data pointer passes only with size 0; the value is then stored empty.
    if (!data && size > 0)
        return ERROR_NOACCESS;
    if (size > kMaxValueSize)
        return ERROR_INVALID_PARAMETER;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(r.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::string valueName = name ? name : "";
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    return st.stores[r.root].Update([&](RegistryFile& content, bool& changed) -> LONG {
        RegistryKey* k = content.FindKey(r.path);
        if (!k)
            return ERROR_KEY_DELETED;
        RegistryValue* v = RegistryFile::FindValue(*k, valueName);
        // Same type and bytes: success without setting changed, so nothing is written.
        if (v && v->type == type && v->data == bytes)
            return ERROR_SUCCESS;
        // Only the type and bytes are replaced, so the name keeps the spelling it was first set
        // with.
        if (v) {
            v->type = type;
            v->data = bytes;
        } else {
            // New values are appended, which gives RegEnumValueA its first-set order.
            k->values.push_back(RegistryValue{valueName, type, bytes});
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name)
{
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(r.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::string valueName = name ? name : "";
    return st.stores[r.root].Update([&](RegistryFile& content, bool& changed) -> LONG {
        RegistryKey* k = content.FindKey(r.path);
        if (!k)
            return ERROR_KEY_DELETED;
        // Both names go through Fold; only the first match is erased, and no match returns 2
        // without a write.
        std::string folded = RegistryFile::Fold(valueName);
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (RegistryFile::Fold(it->name) == folded) {
                k->values.erase(it);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub)
{
    // Unlike opening, a null sub is refused here; "" names the handle's own key.
    if (!sub)
        return ERROR_INVALID_PARAMETER;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto path = Join(r.path, sub);
    if (!path)
        return ERROR_BAD_PATHNAME;
    // Only a root handle with an empty sub gives an empty path.
    if (path->empty())
        return ERROR_ACCESS_DENIED; // a root cannot go
    return st.stores[r.root].Update([&](RegistryFile& content, bool& changed) -> LONG {
        if (!content.FindKey(*path))
            return ERROR_FILE_NOT_FOUND;
        if (!content.DeleteKey(*path))
            return ERROR_ACCESS_DENIED; // it has subkeys
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key)
{
    // Root handles need no lock; closing them always succeeds.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    // erase gives 1 for an open handle; an unknown or already closed one gives
    // ERROR_INVALID_HANDLE.
    return st.handles.erase(reinterpret_cast<uintptr_t>(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD classLen, void* lastWriteTime)
{
    if (!name || !nameLen || reserved)
        return ERROR_INVALID_PARAMETER;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(r.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    // The list is rebuilt from the refreshed content on each call, so changes between calls shift
    // the indices.
    std::vector<std::string> names = st.stores[r.root].Content().Subkeys(r.path);
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string& found = names[index];
    // The zero needs room too: "abc" needs *nameLen of at least 4. On failure nothing is written
    // and *nameLen keeps its value.
    if (found.size() + 1 > *nameLen)
        return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameLen = static_cast<DWORD>(found.size());
    // The class is written only when its buffer has room; *classLen is still set to 0.
    if (keyClass && classLen && *classLen > 0)
        keyClass[0] = '\0';
    if (classLen)
        *classLen = 0;
    if (lastWriteTime)
        std::memset(lastWriteTime, 0, 8);
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataLen)
{
    if (!name || !nameLen || reserved || (data && !dataLen))
        return ERROR_INVALID_PARAMETER;
    RegistryState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    Resolved r;
    LONG rc = Prepare(st, key, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(r.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const RegistryKey* k = st.stores[r.root].Content().FindKey(r.path);
    // Values are indexed in their stored order; Prepare guarantees k is not null.
    if (index >= k->values.size())
        return ERROR_NO_MORE_ITEMS;
    const RegistryValue& v = k->values[index];
    // Both size checks come before any copy, so a 234 result leaves name and data unwritten; only
    // a short data buffer also reports the needed size.
    if (v.name.size() + 1 > *nameLen)
        return ERROR_MORE_DATA;
    auto stored = static_cast<DWORD>(v.data.size());
    if (data && *dataLen < stored) {
        *dataLen = stored;
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameLen = static_cast<DWORD>(v.name.size());
    if (type)
        *type = v.type;
    if (data)
        std::memcpy(data, v.data.data(), stored);
    if (dataLen)
        *dataLen = stored;
    return ERROR_SUCCESS;
}
