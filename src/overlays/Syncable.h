#pragma once
// CSyncable: the base of every user object kept in the overlay files and
// exchanged with the cloud store (marks, routes, tracks). It holds the
// 64-bit object id, name, description, category path, created and modified
// times and the four flags, reads and writes them as the "sync block"
// section inside each record, and turns a deleted object into a tombstone.
//
// Flags visible, locked and do_not_sync hold 0 or 2 in memory (1 only in the
// combined object of a multi-edit) and are stored as 0 or 1; any non-zero
// byte read counts as set. `deleted` is 0 or 1.
// GUI thread only.
#include "core/Serializable.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct CBounds;
class CSimpleGrid;

class CSyncable : public CSerializable
{
public:
    CSyncable();
    CSyncable(const CSyncable &) = delete;
    CSyncable &operator=(const CSyncable &) = delete;
    ~CSyncable() override = default;

    bool Serialize(IOStream &stream) override = 0;
    int GetTypeId() const override { return CSerializable::GetTypeId(); }
    // The cloud exchange reads and writes the whole record.
    virtual bool SyncObject(IOStream &stream, double time) { return Serialize(stream); }
    // Widens the longitude/latitude box; false when the object has no position.
    virtual bool getLonLatBounds(CBounds &bounds) const { return false; }
    virtual std::string getSubText(const CSimpleGrid &grid) const { return {}; }
    // Writes the object as GPX into an open output; true when the file shows
    // no write error. The base writes a note that it cannot.
    virtual bool WriteGPX(FILE *file) const;
    // The object alone as a complete GPX file (see CGPXOutput).
    bool WriteGPXFile(const std::string &path) const;

    uint64_t GetObjectID();
    std::string GetObjectIDstr() const;
    void SetObjectID(uint64_t id) { object_id = id; }
    // The hexadecimal number after the first "ovid:" anywhere in `text`; 0
    // when there is none.
    static uint64_t ParseObjectID(const std::string &text);
    static uint64_t GenerateUniqueID();

    double SetModifiedNow();
    void setVisible(bool on);
    void setLocked(bool on);
    void setDoNotSync(bool on);
    // Both stamp the object only when its category path changes; true then.
    bool setCategory(const std::string &path);
    bool changeCategoryPath(const std::string &newPath, const std::string &oldPath);
    void DeleteSyncItem();
    void UndeleteSyncItem();

    bool isDeleted() const { return deleted != 0; }
    bool NeedsSyncToCloud(double lastSync) const { return !do_not_sync && modified_time > lastSync; }
    // `pattern` already in upper case.
    bool matches_search(const char *pattern) const;
    bool sameSyncableData(const CSyncable &other) const;
    bool SerializeSyncable(IOStream &stream);
    // A flag byte of a record: written as 0 or 1; read as `set` for any
    // non-zero byte; kept when the section ends before it.
    static bool declareFlag(Section &section, uint8_t &flag, uint8_t set);

    double modified_time = 0;
    double created_time = 0;
    std::string name;
    std::string description;
    std::string category;
    uint8_t visible = 2;
    uint8_t locked = 0;
    uint8_t do_not_sync = 0;
    uint64_t object_id = 0;
    uint8_t deleted = 0;

    // Set while records go to or come from the cloud store: the navigation
    // flags of marks and routes (goto, following) are written cleared and
    // left alone when read.
    static bool exchanging;

    // The identity of this installation (32 bits), part of every new id; the
    // mark manager's settings keep it.
    static uint32_t installation_id;

    // Cuts every text of the object (and of a route's waypoints) that the
    // overlay files cannot hold (CSerializable::CutToFit); the number cut.
    int cutOverlongTexts();

protected:
    // A fresh sync part: new times, no id, visible, not deleted.
    void resetSyncable();
};
