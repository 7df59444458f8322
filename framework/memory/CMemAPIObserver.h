// Told by the parameter memory that something it watches has changed.
#pragma once

class CMemAPIObserver {
public:
    virtual void paramChanged() = 0;

protected:
    ~CMemAPIObserver() = default;
};
