#pragma once
// CTypeFileOut: a typed stream written to a file (opened "wb" at construction).
#include "core/TypeSerializer.h"

#include <cstdio>

class CTypeFileOut : public CTypeSerializer
{
public:
    explicit CTypeFileOut(const std::string &path);
    ~CTypeFileOut() override;
    void put_data(const void *bytes, int length) override;
    bool get_data(void *bytes, int length) override;
    // Flushes and closes the file; false when anything failed. Again harmless.
    bool Close();

private:
    FILE *m_file = nullptr;
};
