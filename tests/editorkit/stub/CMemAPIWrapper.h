// The stub program's model: the framework's memory and a snapshot.
#pragma once

#include "CMemAPI.h"

class CMemAPIWrapper : public CMemAPI {
public:
    void initialize() {}
    void backupInitialState() { ++backups; }
    int backups = 0;
    // A start-up read that is always whole.
    void beginStartupRead() {}
    bool requestMissing() { return true; }
    bool isStartupReadComplete() const { return true; }
    QList<int> closeStartupRead() { return {}; }
};
