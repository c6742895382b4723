#pragma once
// The counted record lists of the overlay files (marks, routes, tracks).
// GUI thread only.
#include "core/Serializable.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads or writes a list of records inside `section`: an int32 count, then
// each record. Reading replaces the list; a record that fails is dropped; a
// count above 10,000,000 fails. `dropped` counts the records dropped.
template <class T>
bool CSerializableDeclareStatic(CSerializable::Section &section, std::vector<T *> &list, int *dropped = nullptr)
{
    CSerializable::IOStream &stream = section.stream();
    if (stream.isWriting()) {
        int32_t count = int32_t(list.size());
        if (!section.declare_fblock(&count, 4))
            return false;
        for (T *object : list)
            if (!object->Serialize(stream))
                return false;
        return stream.good();
    }
    for (T *object : list)
        delete object;
    list.clear();
    if (stream.position() >= section.end())
        return true;
    int32_t count = 0;
    if (!section.declare_fblock(&count, 4) || uint32_t(count) > 10000000u)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        T *object = new T;
        if (object->Serialize(stream) && stream.good()) {
            list.push_back(object);
        } else {
            if (dropped)
                ++*dropped;
            delete object;
            if (!stream.good())
                return false;
        }
    }
    return true;
}

// Reads an overlay file. What does not read is kept for the user: a file
// that exists but fails is renamed aside, one that read with `dropped`
// records dropped is copied aside, so that the next save starts afresh
// without losing those bytes. `aside` names the kept file (empty: none).
bool ReadOverlayFile(CSerializable &file, const std::string &path, int magic, const int &dropped,
                     std::string &aside);

// After an import: tells the user in one box when texts were cut to fit
// (`cut` of them) and when the files could not be saved afterwards.
void TellImportOutcome(const std::string &title, int cut, bool saved);
// Before a save: tells the user that `cut` texts (when any) were cut so
// that the file could hold them.
void TellTextsCutForSaving(int cut);
