#pragma once
// CTypeFileIn: a typed stream read from a file (opened "rb" at construction).
#include "core/TypeSerializer.h"

#include <cstdio>

class CTypeFileIn : public CTypeSerializer
{
public:
    explicit CTypeFileIn(const std::string &path);
    ~CTypeFileIn() override;
    void put_data(const void *bytes, int length) override;
    bool get_data(void *bytes, int length) override;
    void Close();

private:
    FILE *m_file = nullptr;
};
