// localStorage and sessionStorage. Keys and values are UTF-16 strings of any
// code units (lone surrogates and NUL included), kept in code-unit order of
// their keys. Each origin may hold kStorageQuotaUnits code units of keys and
// values; a write beyond fails with QuotaExceeded and changes nothing.
//
// localStorage lives in one file, kLocalStorageFileName, in the process's
// current directory (beside the cookie jar), read at the first use. Writes go
// to the file from a writer thread shortly after each change, through a
// temporary file that is flushed and then renamed over the store, so the file
// holds either the old or the new store, never a mix. A file that is damaged,
// truncated, too large or not ours is renamed aside and a new store started,
// with a console message.
//
// Everything but the writer thread runs on the user-interface thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellium::platform {

inline constexpr wchar_t kLocalStorageFileName[] = L"localstorage.dat";
// 5 Mi code units (10 MiB as UTF-16): what Chromium lets an origin keep.
inline constexpr std::size_t kStorageQuotaUnits = 5u * 1024 * 1024;
// A store file larger than this is not read (it is set aside).
inline constexpr std::size_t kMaxStoreFileBytes = 64u * 1024 * 1024;

enum class StorageResult { Ok, QuotaExceeded };

// The items of one storage area and their size.
class StorageMap {
public:
    std::size_t Length() const { return items_.size(); }
    // The key at `index` in key order, or nullptr past the end.
    const std::wstring* Key(std::size_t index) const;
    const std::wstring* Get(const std::wstring& key) const;
    // `old` gets the replaced value (nullopt for a new key). Setting a key to
    // its own value changes nothing and reports no old value either.
    StorageResult Set(const std::wstring& key, const std::wstring& value, std::optional<std::wstring>& old,
                      bool& changed);
    bool Remove(const std::wstring& key, std::wstring& old);
    bool Clear();
    std::size_t Units() const { return units_; }
    const std::map<std::wstring, std::wstring>& Items() const { return items_; }

private:
    std::map<std::wstring, std::wstring> items_;
    std::size_t units_ = 0;
    mutable std::vector<const std::wstring*> keys_;  // for Key(i); rebuilt after a change
    mutable bool keysValid_ = false;
};

// What a storage event carries. `key` is nullopt for clear().
struct StorageChange {
    std::optional<std::wstring> key;
    std::optional<std::wstring> oldValue;
    std::optional<std::wstring> newValue;
    std::wstring url;  // the address of the page that made the change
};

// The Storage interface as the binding sees it.
class StorageArea {
public:
    virtual ~StorageArea() = default;
    virtual std::size_t Length() = 0;
    virtual std::optional<std::wstring> Key(std::size_t index) = 0;
    virtual std::optional<std::wstring> GetItem(const std::wstring& key) = 0;
    virtual StorageResult SetItem(const std::wstring& key, const std::wstring& value) = 0;
    virtual void RemoveItem(const std::wstring& key) = 0;
    virtual void Clear() = 0;
};

// sessionStorage: one per view, an area per origin, gone with the view.
class SessionStorage {
public:
    SessionStorage();
    ~SessionStorage();
    SessionStorage(const SessionStorage&) = delete;
    SessionStorage& operator=(const SessionStorage&) = delete;
    StorageArea& For(const std::wstring& origin);

private:
    class Area;
    std::map<std::wstring, std::unique_ptr<Area>> areas_;
};

class LocalStorage;

// One page's localStorage: its origin's items, shared with every other page
// of that origin. Changes made through one area reach the listener of every
// other open area of the same origin (the binding queues a `storage` event
// there); the listener must not close areas.
class LocalStorageArea final : public StorageArea {
public:
    ~LocalStorageArea() override;
    std::size_t Length() override;
    std::optional<std::wstring> Key(std::size_t index) override;
    std::optional<std::wstring> GetItem(const std::wstring& key) override;
    StorageResult SetItem(const std::wstring& key, const std::wstring& value) override;
    void RemoveItem(const std::wstring& key) override;
    void Clear() override;

private:
    friend class LocalStorage;
    LocalStorageArea(LocalStorage& store, std::wstring origin, std::wstring pageUrl,
                     std::function<void(const StorageChange&)> listener)
        : store_(store), origin_(std::move(origin)), pageUrl_(std::move(pageUrl)), listener_(std::move(listener)) {}
    LocalStorage& store_;
    std::wstring origin_;
    std::wstring pageUrl_;
    std::function<void(const StorageChange&)> listener_;
};

class LocalStorage {
public:
    static LocalStorage& Instance();

    // The area of `origin` (OriginOf the page's address) for the page at
    // pageUrl. The first call reads the file; a message about a damaged file
    // goes to `console`.
    std::unique_ptr<LocalStorageArea> Open(const std::wstring& origin, const std::wstring& pageUrl,
                                           std::function<void(const StorageChange&)> listener,
                                           const std::function<void(const std::wstring&)>& console = {});
    // Waits until the file holds every change made so far; false when the
    // file cannot be written (the items stay in memory and a later change
    // tries again).
    bool Flush();
    // Flush, then stop the writer thread: before the library goes.
    void Shutdown();
    // Flush and forget the items: the next Open reads the file of the
    // current directory again (a new run, for tests).
    void Reload();

    ~LocalStorage();

private:
    friend class LocalStorageArea;
    LocalStorage() = default;
    void LoadLocked(const std::function<void(const std::wstring&)>& console);
    void ChangedLocked();
    void Notify(const LocalStorageArea* from, const std::wstring& origin, const StorageChange& change);
    void WriterLoop();

    std::mutex lock_;
    bool loaded_ = false;
    std::wstring path_;  // the store's absolute path, fixed at the first read
    std::map<std::wstring, StorageMap> origins_;
    std::vector<LocalStorageArea*> areas_;
    // The writer: changes_ counts every change; attempted_ is the last one the
    // writer tried to put on disk, written_ the last one that is there.
    std::thread writer_;
    std::condition_variable wake_, written_cv_;
    std::uint64_t changes_ = 0, attempted_ = 0, written_ = 0;
    bool stopping_ = false;
    bool failed_ = false;  // the last write failed
};

// Serialises and reads the store file (exposed for tests of damaged files).
std::string SerializeStore(const std::map<std::wstring, StorageMap>& origins);
// False, with `why`, when the bytes are not a whole store of ours.
bool ParseStore(const std::string& bytes, std::map<std::wstring, StorageMap>& origins, std::wstring& why);

}  // namespace pellium::platform
