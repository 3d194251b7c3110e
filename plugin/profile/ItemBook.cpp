/*
 * Keeps both item maps as heap records owned by the book and guarded by ItemLock. AddPending and
 * PutPending create pending records, NextPending hands out copies, and MarkHandled moves a record
 * from pending to handled without copying it. Save and Restore carry the handled records through
 * the settings map. Put and FreeAll are where records are freed. AddPending, PutPending and
 * MarkHandled call PendingChanged after changing PendingItems, so the lock-free count that
 * NextPending reads stays in step.
 */
#include "plugin/profile/ItemBook.h"

#include "platform/CSingleLock.h"
#include "plugin/profile/ItemRow.h"
#include "plugin/profile/SettingNumber.h"

namespace {

CHandledItem* Record(void* pointer)
{
    return static_cast<CHandledItem*>(pointer);
}

} // namespace

ItemBook::ItemBook() : HandledItems(10), PendingItems(10) {}

ItemBook::ItemBook(const ItemBook& source) : HandledItems(10), PendingItems(10)
{
    // Only the source is locked; m_pendingCount stays 0, which matches the empty pending map.
    CSingleLock lock(&source.ItemLock, TRUE);
    CString key;
    void* record = nullptr;
    for (POSITION pos = source.HandledItems.GetStartPosition(); pos != nullptr;) {
        source.HandledItems.GetNextAssoc(pos, key, record);
        // Each record is copied, so the two books own separate records and destroying one leaves
        // the other intact.
        if (record != nullptr)
            HandledItems.SetAt(key, new CHandledItem(*Record(record)));
    }
}

ItemBook::~ItemBook()
{
    FreeAll(HandledItems);
    FreeAll(PendingItems);
}

void ItemBook::Put(CMapStringToPtr& items, const CString& key, CHandledItem* item)
{
    void* previous = nullptr;
    // Replacing a key frees the old record first; from here on the map owns `item`.
    if (items.Lookup(key, previous))
        delete Record(previous);
    items.SetAt(key, item);
}

void ItemBook::FreeAll(CMapStringToPtr& items)
{
    CString key;
    void* record = nullptr;
    for (POSITION pos = items.GetStartPosition(); pos != nullptr;) {
        items.GetNextAssoc(pos, key, record);
        delete Record(record);
    }
    // RemoveAll only drops the pointers, so the records are freed first.
    items.RemoveAll();
}

ItemBook::Added ItemBook::AddPending(const CHandledItem& item, DWORD lockLimitMs)
{
    // The key is made before the lock is taken, so the lock covers only the map work.
    const CString key = ItemRow::Key(item.name);
    CSingleLock lock(&ItemLock);
    if (!lock.Lock(lockLimitMs))
        return Added::LockBusy;
    void* known = nullptr;
    // A handled key is never taken as pending again, which keeps a filed item from being fetched
    // twice.
    if (HandledItems.Lookup(key, known) || PendingItems.Lookup(key, known))
        return Added::Known;
    PendingItems.SetAt(key, new CHandledItem(item));
    PendingChanged();
    return Added::New;
}

bool ItemBook::NextPending(CString& key, CHandledItem& item)
{
    // Items are added by the calling check thread itself (or before it starts); an item another
    // thread adds just after this look waits for the next step, as it would after a locked look.
    if (m_pendingCount.load(std::memory_order_acquire) == 0)
        return false;
    CSingleLock lock(&ItemLock, TRUE);
    bool found = false;
    CString itemKey;
    void* record = nullptr;
    // The loop keeps the last record it saw and stops early at a report. Pending p, r, b in map
    // order give r; pending p, b give b.
    for (POSITION pos = PendingItems.GetStartPosition(); pos != nullptr;) {
        PendingItems.GetNextAssoc(pos, itemKey, record);
        if (record == nullptr)
            continue;
        found = true;
        key = itemKey;
        item = *Record(record);
        if (item.kind == 'r')
            break;
    }
    return found;
}

bool ItemBook::MarkHandled(const CString& key)
{
    CSingleLock lock(&ItemLock, TRUE);
    void* record = nullptr;
    if (PendingItems.Lookup(key, record)) {
        // The key is removed before the pointer moves, so only HandledItems owns the record
        // afterwards.
        PendingItems.RemoveKey(key);
        PendingChanged();
        Put(HandledItems, key, Record(record));
    }
    // Failure counts are cleared even when the key was not pending.
    Failures.erase(key);
    return PendingItems.GetCount() == 0;
}

int ItemBook::NoteFailure(const CString& key)
{
    CSingleLock lock(&ItemLock, TRUE);
    // operator[] starts an unknown key at 0, so the first failure returns 1.
    return ++Failures[key];
}

void ItemBook::PutHandled(const CString& key, const CHandledItem& item)
{
    CSingleLock lock(&ItemLock, TRUE);
    Put(HandledItems, key, new CHandledItem(item));
}

void ItemBook::PutPending(const CString& key, const CHandledItem& item)
{
    CSingleLock lock(&ItemLock, TRUE);
    Put(PendingItems, key, new CHandledItem(item));
    PendingChanged();
}

bool ItemBook::FindHandled(const CString& key, CHandledItem& item) const
{
    CSingleLock lock(&ItemLock, TRUE);
    void* record = nullptr;
    if (!HandledItems.Lookup(key, record) || record == nullptr)
        return false;
    item = *Record(record);
    return true;
}

int ItemBook::HandledCount() const
{
    CSingleLock lock(&ItemLock, TRUE);
    return HandledItems.GetCount();
}

int ItemBook::PendingCount() const
{
    CSingleLock lock(&ItemLock, TRUE);
    return PendingItems.GetCount();
}

void ItemBook::Save(CMapStringToString& settings)
{
    CSingleLock lock(&ItemLock, TRUE);
    int i = 0;
    CString key;
    void* record = nullptr;
    // Only non-null records get a number, so the numbers run from 0 without gaps, which Restore
    // needs because it stops at the first empty "N.%d".
    for (POSITION pos = HandledItems.GetStartPosition(); pos != nullptr;) {
        HandledItems.GetNextAssoc(pos, key, record);
        if (record == nullptr)
            continue;
        const CHandledItem& item = *Record(record);
        settings[NumberedSettingKey("N.%d", i)] = key;
        const CString prefix = NumberedSettingKey("V.%d", i);
        // The kind letter goes through FormatSettingNumber, and Restore reads it back with
        // ParseSettingNumber.
        settings[prefix + ".type"] = FormatSettingNumber(item.kind);
        settings[prefix + ".name"] = item.name;
        settings[prefix + ".url"] = item.locator;
        ++i;
    }
}

void ItemBook::Restore(CMapStringToString& settings)
{
    CSingleLock lock(&ItemLock, TRUE);
    for (int i = 0;; ++i) {
        // settings[] adds a missing key as empty, so the look-up that ends the loop also leaves an
        // empty "N.count" entry in the map.
        const CString key = settings[NumberedSettingKey("N.%d", i)];
        if (key.IsEmpty())
            break;
        auto* item = new CHandledItem;
        // The record enters the map before it is filled; the held lock keeps other threads from
        // seeing it half filled.
        Put(HandledItems, key, item);
        const CString prefix = NumberedSettingKey("V.%d", i);
        item->kind = BYTE(ParseSettingNumber(settings[prefix + ".type"]));
        item->name = settings[prefix + ".name"];
        item->locator = settings[prefix + ".url"];
        // ok 1 marks the restored record complete, as a parsed one would be.
        item->ok = 1;
    }
}
