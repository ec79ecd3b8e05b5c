/*
 * Keeps localStorage and sessionStorage items in memory, one StorageMap per origin, and persists
 * localStorage to a single file. A StorageMap holds one origin's items in key order and counts
 * their code units against the quota. SerializeStore and ParseStore turn the map of origins into a
 * little-endian, checksummed byte layout and back. LocalStorage guards the origins map and the
 * list of open areas with one mutex; each change made through a LocalStorageArea raises a change
 * counter and wakes a writer thread, which serialises under the lock and writes outside it. A file
 * that fails to load is renamed aside before an empty store begins.
 */
#include "engine/platform/Storage.h"

#include "engine/support/Crc32.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstring>

namespace pellium::platform {
namespace {

// The four bytes every store file opens with; ParseStore refuses any other start.
constexpr char kMagic[4] = {'P', 'L', 'L', 'S'};
// Written right after the magic; ParseStore accepts only this exact value.
constexpr std::uint32_t kVersion = 1;

// Appends v as four bytes, least significant first: 0x01020304 becomes 04 03 02 01. Every integer
// in the file, the checksum included, uses this order.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A length prefix counting UTF-16 code units, then each unit as two bytes with the low byte first,
// so a two-unit string takes 4 + 4 = 8 bytes.
void PutString(std::string& out, const std::wstring& s) {
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    for (wchar_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
}

// A bounds-checked cursor over bytes[0, end), where end stops before the trailing checksum. Every
// read returns false rather than go past end, and any false ends ParseStore, so the cursor is
// never used after a failure.
class Reader {
public:
    Reader(const std::string& bytes, std::size_t end) : bytes_(bytes), end_(end) {}
    bool U32(std::uint32_t& v) {
        // at_ never exceeds end_, so the subtraction cannot wrap; testing what is left avoids
        // computing at_ + 4.
        if (end_ - at_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool String(std::wstring& s) {
        std::uint32_t n;
        // Halves the remaining bytes instead of doubling n, so a huge length from a damaged file
        // cannot overflow; with 5 bytes left, n may be at most 2. The check also comes before
        // resize, so a bad length never allocates.
        if (!U32(n) || (end_ - at_) / 2 < n) return false;
        s.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes_[at_ + 2 * i]) |
                                        static_cast<unsigned char>(bytes_[at_ + 2 * i + 1]) << 8);
        // Widened before doubling so 2 * n cannot wrap in 32 bits.
        at_ += 2 * static_cast<std::size_t>(n);
        return true;
    }
    // ParseStore rejects a file whose records end before the checksum does.
    bool AtEnd() const { return at_ == end_; }

private:
    const std::string& bytes_;
    std::size_t end_;
    std::size_t at_ = 8;  // past the magic and the version
};

// unique_ptr deleter for a Win32 HANDLE: CreateFileW reports failure as INVALID_HANDLE_VALUE, not
// null, so both values are skipped.
struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// The new store goes to a temporary file, flushed to the disk, then renamed
// over the old one: a crash leaves the old store or the new one, whole.
bool WriteAtomically(const std::wstring& path, const std::string& bytes, const wchar_t* suffix = L".tmp") {
    // The temporary file sits in the store's own directory, so the last step is a rename there.
    const std::wstring temp = path + suffix;
    {
        // Share mode 0 keeps other opens out while writing; CREATE_ALWAYS truncates a temporary
        // file left by an earlier failed attempt.
        FileHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD wrote = 0;
            // WriteFile takes a DWORD count, so at most 1 MiB goes per call; a 3.5 MiB store takes
            // four calls.
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            // A write that reports zero bytes counts as failure, so the loop cannot spin without
            // progress.
            if (!WriteFile(file.get(), bytes.data() + done, want, &wrote, nullptr) || wrote == 0) {
                // The handle was opened without delete sharing, so it is closed before the
                // temporary file is deleted.
                file.reset();
                DeleteFileW(temp.c_str());
                return false;
            }
            done += wrote;
        }
        // The bytes reach the disk before the rename; without this a crash just after the rename
        // could leave the store's name on data not yet written.
        if (!FlushFileBuffers(file.get())) {
            file.reset();
            DeleteFileW(temp.c_str());
            return false;
        }
    }
    // MOVEFILE_WRITE_THROUGH returns only once the rename itself is on disk. On failure the old
    // store stays untouched and only the temporary file goes.
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

// Names a store that failed to load: the path plus ".broken-" plus the local year, month and day,
// a hyphen, then hour, minute and second. A taken name gets -2, -3 and so on up to -999; after
// that the last name is returned even if it exists, and the rename in LoadLocked then fails.
std::wstring AsideName(const std::wstring& path) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    std::wstring name = path + L".broken-" + stamp;
    for (int n = 2; GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES && n < 1000; ++n)
        name = path + L".broken-" + stamp + L"-" + std::to_wstring(n);
    return name;
}

}  // namespace

// ---------------------------------------------------------------- StorageMap

const std::wstring* StorageMap::Key(std::size_t index) const {
    // The pointer list is rebuilt only on the first lookup after an insert, erase or clear, so
    // reading Key(0) to Key(n-1) costs one rebuild, not a walk per index. Replacing a value keeps
    // map nodes and key addresses, so Set does not invalidate the list then.
    if (!keysValid_) {
        keys_.clear();
        keys_.reserve(items_.size());
        for (const auto& [k, v] : items_) keys_.push_back(&k);
        keysValid_ = true;
    }
    return index < keys_.size() ? keys_[index] : nullptr;
}

// Points into the map; valid until that key is removed or the map is cleared.
const std::wstring* StorageMap::Get(const std::wstring& key) const {
    const auto it = items_.find(key);
    return it == items_.end() ? nullptr : &it->second;
}

// Units are keys plus values in code units. With units_ = 100 and key "ab" holding "xyz": before =
// 2 + 3 = 5; setting a five-unit value gives after = 100 - 5 + 2 + 5 = 102.
StorageResult StorageMap::Set(const std::wstring& key, const std::wstring& value, std::optional<std::wstring>& old,
                              bool& changed) {
    changed = false;
    old.reset();
    const auto it = items_.find(key);
    // An equal value reports Ok with changed false, so the caller neither schedules a write nor
    // sends an event.
    if (it != items_.end() && it->second == value) return StorageResult::Ok;
    const std::size_t before = it == items_.end() ? 0 : key.size() + it->second.size();
    const std::size_t after = units_ - before + key.size() + value.size();
    // A refusal returns before anything is touched: items, units_ and old stay as they were.
    if (after > kStorageQuotaUnits || key.size() + value.size() > kStorageQuotaUnits) return StorageResult::QuotaExceeded;
    if (it == items_.end()) {
        items_.emplace(key, value);
        keysValid_ = false;
    } else {
        // The replaced value moves out before the overwrite so the caller can put it in the
        // storage event.
        old = std::move(it->second);
        it->second = value;
    }
    units_ = after;
    changed = true;
    return StorageResult::Ok;
}

// An absent key returns false and leaves old untouched.
bool StorageMap::Remove(const std::wstring& key, std::wstring& old) {
    const auto it = items_.find(key);
    if (it == items_.end()) return false;
    // The units are taken off before the value is moved out of the map.
    units_ -= key.size() + it->second.size();
    old = std::move(it->second);
    items_.erase(it);
    keysValid_ = false;
    return true;
}

// Returns false for a map already empty, so clearing nothing raises no change and no event.
bool StorageMap::Clear() {
    if (items_.empty()) return false;
    items_.clear();
    units_ = 0;
    keysValid_ = false;
    return true;
}

// ---------------------------------------------------------------- the file

std::string SerializeStore(const std::map<std::wstring, StorageMap>& origins) {
    // Layout: magic, version, origin count, then for each origin its name, its item count and its
    // key/value strings in key order, and last a checksum of every byte before it.
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, kVersion);
    std::uint32_t count = 0;
    // Empty maps are skipped both in the count and in the loop below, so the count matches the
    // records written; an origin emptied by removals leaves the file.
    for (const auto& [origin, map] : origins) count += map.Length() > 0;
    PutU32(out, count);
    for (const auto& [origin, map] : origins) {
        if (map.Length() == 0) continue;
        PutString(out, origin);
        PutU32(out, static_cast<std::uint32_t>(map.Length()));
        for (const auto& [k, v] : map.Items()) {
            PutString(out, k);
            PutString(out, v);
        }
    }
    PutU32(out, support::Crc32(out.data(), out.size()));
    return out;
}

bool ParseStore(const std::string& bytes, std::map<std::wstring, StorageMap>& origins, std::wstring& why) {
    origins.clear();
    // 16 bytes is the smallest store: magic, version, origin count 0 and checksum, four bytes
    // each.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
        why = L"is not a localStorage file";
        return false;
    }
    // end marks where the checksum starts; the Reader stops there.
    const std::size_t end = bytes.size() - 4;
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[end + i])) << (8 * i);
    // The checksum is checked before any structure is read, so damage reports as damaged rather
    // than truncated.
    if (support::Crc32(bytes.data(), end) != stored) {
        why = L"is damaged (its checksum does not match)";
        return false;
    }
    Reader r(bytes, end);
    std::uint32_t version = 0, count = 0;
    // The reader starts past the magic; the version is read by hand.
    for (int i = 0; i < 4; ++i) version |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 + i])) << (8 * i);
    if (version != kVersion) {
        why = L"has an unknown version " + std::to_wstring(version);
        return false;
    }
    if (!r.U32(count)) {
        why = L"is truncated";
        return false;
    }
    // count comes from the file; it is only a loop bound, and every record read is bounds-checked.
    for (std::uint32_t o = 0; o < count; ++o) {
        std::wstring origin;
        std::uint32_t items = 0;
        if (!r.String(origin) || !r.U32(items)) {
            why = L"is truncated";
            return false;
        }
        // An origin that appears twice merges into one map, later items replacing equal keys.
        StorageMap& map = origins[origin];
        for (std::uint32_t i = 0; i < items; ++i) {
            std::wstring k, v;
            if (!r.String(k) || !r.String(v)) {
                why = L"is truncated";
                return false;
            }
            std::optional<std::wstring> old;
            bool changed;
            // Set keeps the quota on load too: an item that would push its origin past
            // kStorageQuotaUnits is left out, and the load still succeeds.
            map.Set(k, v, old, changed);
        }
    }
    if (!r.AtEnd()) {
        why = L"has bytes after its end";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- LocalStorage

LocalStorage& LocalStorage::Instance() {
    // A function-local static: built on first use, destroyed during static destruction, when the
    // destructor below runs.
    static LocalStorage store;
    return store;
}

// Static destruction comes after wkeFinalize (which shut the writer down), or
// at a process exit without it, when the writer thread may already be gone:
// then nothing may wait for it. The last changes are written from here, through
// a temporary file of this writer's own.
LocalStorage::~LocalStorage() {
    std::string bytes;
    std::wstring path;
    {
        std::lock_guard lock(lock_);
        // Written here only when changes are newer than the last good write and a path is known.
        if (changes_ > written_ && !path_.empty()) {
            bytes = SerializeStore(origins_);
            path = path_;
        }
        // Set under the lock so a writer still running sees it at its next check.
        stopping_ = true;
    }
    if (!bytes.empty()) WriteAtomically(path, bytes, L".exit.tmp");
    // A std::thread still joinable when destroyed calls std::terminate; it is detached rather than
    // joined, since joining could wait on a thread already gone.
    if (writer_.joinable()) writer_.detach();
}

// Runs under lock_ and does its work once per load, guarded by loaded_, which Reload resets.
void LocalStorage::LoadLocked(const std::function<void(const std::wstring&)>& console) {
    if (loaded_) return;
    loaded_ = true;
    wchar_t full[MAX_PATH * 2];
    // The absolute path is fixed now, so a later change of current directory does not move the
    // store.
    const DWORD n = GetFullPathNameW(kLocalStorageFileName, MAX_PATH * 2, full, nullptr);
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small;
    // either case falls back to the bare file name.
    path_ = n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : std::wstring(kLocalStorageFileName);
    origins_.clear();

    std::wstring why;
    {
        FileHandle file(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        // A missing file is no error: the store starts empty with path_ set, and the first change
        // creates the file.
        if (file.get() == INVALID_HANDLE_VALUE) return;  // no store yet
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.get(), &size)) {
            why = L"cannot be read";
        } else if (static_cast<unsigned long long>(size.QuadPart) > kMaxStoreFileBytes) {
            // 64 MiB shifted right by 20 gives 64.
            why = L"is larger than " + std::to_wstring(kMaxStoreFileBytes >> 20) + L" MB";
        } else {
            std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
            std::size_t done = 0;
            while (done < bytes.size()) {
                DWORD got = 0;
                const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
                // A read returning zero bytes, as at a premature end of file, stops the loop; the
                // short count then reports "cannot be read".
                if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr) || got == 0) break;
                done += got;
            }
            // Success returns with origins_ filled and no rename.
            if (done != bytes.size()) why = L"cannot be read";
            else if (ParseStore(bytes, origins_, why)) return;
        }
    }
    // ParseStore may have filled some origins before failing; none of a bad file is kept.
    origins_.clear();
    const std::wstring aside = AsideName(path_);
    std::wstring message = L"localStorage: the store " + path_ + L" " + why;
    // Flags 0 allow no replacing, so an existing file of the aside name makes this fail.
    if (MoveFileExW(path_.c_str(), aside.c_str(), 0)) {
        message += L"; it was renamed " + aside + L" and a new store started";
    } else {
        // Never write over what could not be set aside.
        path_.clear();
        message += L" and could not be set aside; changes will not be kept in this run";
    }
    if (console) console(message);
}

void LocalStorage::ChangedLocked() {
    ++changes_;
    if (path_.empty()) {
        // The counters move together, so Flush reports success at once and no writer thread is
        // started.
        written_ = attempted_ = changes_;  // a store that keeps nothing
        return;
    }
    // The writer starts on the first change, and again after Shutdown has taken it away; stopping_
    // is reset so the new thread does not exit at once.
    if (!writer_.joinable()) {
        stopping_ = false;
        writer_ = std::thread([this] { WriterLoop(); });
    }
    wake_.notify_all();
}

// Holds lock_ the whole time except while the file is written.
void LocalStorage::WriterLoop() {
    std::unique_lock lock(lock_);
    for (;;) {
        // The predicate covers spurious wakeups and a notify that came before the wait began.
        wake_.wait(lock, [&] { return stopping_ || changes_ > attempted_; });
        if (changes_ <= attempted_) break;  // stopping with nothing new
        // A burst of changes goes to the file once.
        if (!stopping_) wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping_; });
        // The generation is taken under the same lock as the bytes, so attempted_ and written_
        // name exactly what this write holds; a change made while writing stays above attempted_
        // and starts the next round.
        const std::uint64_t generation = changes_;
        const std::string bytes = SerializeStore(origins_);
        const std::wstring path = path_;
        lock.unlock();
        const bool ok = !path.empty() && WriteAtomically(path, bytes);
        lock.lock();
        // attempted_ advances even on failure, so Flush stops waiting; a failed write is tried
        // again only when a later change raises changes_.
        attempted_ = generation;
        failed_ = !ok;
        if (ok) written_ = generation;
        written_cv_.notify_all();
        // Stopping exits only once nothing newer is left; otherwise the loop writes again first.
        if (stopping_ && changes_ <= attempted_) break;
    }
}

bool LocalStorage::Flush() {
    std::unique_lock lock(lock_);
    // Only changes made before the call are waited for.
    const std::uint64_t target = changes_;
    if (written_ >= target) return true;
    // Without a writer thread nothing would move written_, so no wait is begun.
    if (!writer_.joinable()) return false;
    wake_.notify_all();
    // A failed attempt at the target ends the wait too.
    written_cv_.wait_for(lock, std::chrono::seconds(30), [&] { return attempted_ >= target; });
    return written_ >= target;
}

// The writer is moved out under the lock and joined outside it, since it needs lock_ to finish its
// last round.
void LocalStorage::Shutdown() {
    Flush();
    std::thread writer;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        // writer_ is left not joinable, so a later change starts a fresh thread and the destructor
        // has nothing to detach.
        writer = std::move(writer_);
    }
    wake_.notify_all();
    if (writer.joinable()) writer.join();
}

void LocalStorage::Reload() {
    // The writer is stopped first so nothing reads origins_ while it is cleared.
    Shutdown();
    std::lock_guard lock(lock_);
    origins_.clear();
    loaded_ = false;
    path_.clear();
    changes_ = written_ = attempted_ = 0;
    failed_ = false;
}

std::unique_ptr<LocalStorageArea> LocalStorage::Open(const std::wstring& origin, const std::wstring& pageUrl,
                                                     std::function<void(const StorageChange&)> listener,
                                                     const std::function<void(const std::wstring&)>& console) {
    // new instead of make_unique because the constructor is private and only LocalStorage is its
    // friend. The area registers under the lock and leaves the list in its own destructor.
    std::unique_ptr<LocalStorageArea> area(new LocalStorageArea(*this, origin, pageUrl, std::move(listener)));
    std::lock_guard lock(lock_);
    LoadLocked(console);
    areas_.push_back(area.get());
    return area;
}

// Listeners are copied under the lock and called after it is released, so a listener may call back
// into storage without deadlocking on lock_. The area that made the change is skipped.
void LocalStorage::Notify(const LocalStorageArea* from, const std::wstring& origin, const StorageChange& change) {
    std::vector<std::function<void(const StorageChange&)>> listeners;
    {
        std::lock_guard lock(lock_);
        for (LocalStorageArea* a : areas_)
            if (a != from && a->origin_ == origin && a->listener_) listeners.push_back(a->listener_);
    }
    for (const auto& l : listeners) l(change);
}

// ---------------------------------------------------------------- LocalStorageArea

LocalStorageArea::~LocalStorageArea() {
    // Removal under the lock keeps Notify from seeing an area being destroyed.
    std::lock_guard lock(store_.lock_);
    std::erase(store_.areas_, this);
}

std::size_t LocalStorageArea::Length() {
    std::lock_guard lock(store_.lock_);
    // find rather than operator[], so reading never creates an origin's map.
    const auto it = store_.origins_.find(origin_);
    return it == store_.origins_.end() ? 0 : it->second.Length();
}

std::optional<std::wstring> LocalStorageArea::Key(std::size_t index) {
    std::lock_guard lock(store_.lock_);
    const auto it = store_.origins_.find(origin_);
    if (it == store_.origins_.end()) return std::nullopt;
    const std::wstring* k = it->second.Key(index);
    return k ? std::optional<std::wstring>(*k) : std::nullopt;
}

std::optional<std::wstring> LocalStorageArea::GetItem(const std::wstring& key) {
    std::lock_guard lock(store_.lock_);
    const auto it = store_.origins_.find(origin_);
    if (it == store_.origins_.end()) return std::nullopt;
    const std::wstring* v = it->second.Get(key);
    return v ? std::optional<std::wstring>(*v) : std::nullopt;
}

StorageResult LocalStorageArea::SetItem(const std::wstring& key, const std::wstring& value) {
    StorageChange change;
    {
        std::lock_guard lock(store_.lock_);
        bool changed = false;
        // operator[] creates the origin's map on its first write; a refused write can leave it
        // empty, which SerializeStore skips.
        const StorageResult r = store_.origins_[origin_].Set(key, value, change.oldValue, changed);
        // A quota refusal or an unchanged value raises no change and no event.
        if (r != StorageResult::Ok || !changed) return r;
        store_.ChangedLocked();
    }
    // The event's fields are filled after the lock is released; oldValue already came from Set.
    change.key = key;
    change.newValue = value;
    change.url = pageUrl_;
    // Notify takes lock_ itself, so it is called outside the locked block.
    store_.Notify(this, origin_, change);
    return StorageResult::Ok;
}

void LocalStorageArea::RemoveItem(const std::wstring& key) {
    StorageChange change;
    {
        std::lock_guard lock(store_.lock_);
        const auto it = store_.origins_.find(origin_);
        std::wstring old;
        if (it == store_.origins_.end() || !it->second.Remove(key, old)) return;
        change.oldValue = std::move(old);
        store_.ChangedLocked();
    }
    change.key = key;
    change.url = pageUrl_;
    store_.Notify(this, origin_, change);
}

void LocalStorageArea::Clear() {
    {
        std::lock_guard lock(store_.lock_);
        const auto it = store_.origins_.find(origin_);
        if (it == store_.origins_.end() || !it->second.Clear()) return;
        store_.ChangedLocked();
    }
    // An event with key, oldValue and newValue all unset stands for clear().
    StorageChange change;
    change.url = pageUrl_;
    store_.Notify(this, origin_, change);
}

// ---------------------------------------------------------------- SessionStorage

class SessionStorage::Area final : public StorageArea {
public:
    // These items live only in the map: no lock, no file and no storage events, with the quota
    // result passed straight back.
    std::size_t Length() override { return map_.Length(); }
    std::optional<std::wstring> Key(std::size_t index) override {
        const std::wstring* k = map_.Key(index);
        return k ? std::optional<std::wstring>(*k) : std::nullopt;
    }
    std::optional<std::wstring> GetItem(const std::wstring& key) override {
        const std::wstring* v = map_.Get(key);
        return v ? std::optional<std::wstring>(*v) : std::nullopt;
    }
    StorageResult SetItem(const std::wstring& key, const std::wstring& value) override {
        std::optional<std::wstring> old;
        bool changed;
        return map_.Set(key, value, old, changed);
    }
    void RemoveItem(const std::wstring& key) override {
        std::wstring old;
        map_.Remove(key, old);
    }
    void Clear() override { map_.Clear(); }

private:
    StorageMap map_;
};

SessionStorage::SessionStorage() = default;
SessionStorage::~SessionStorage() = default;

// Creates an origin's area on its first request; the reference stays valid while this
// SessionStorage lives, since areas are never erased.
StorageArea& SessionStorage::For(const std::wstring& origin) {
    auto& area = areas_[origin];
    if (!area) area = std::make_unique<Area>();
    return *area;
}

}  // namespace pellium::platform
