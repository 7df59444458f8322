// A unit's cable pulled and plugged through a file, for demos and program
// tests that run the unit inside the editor's process: while the file exists
// the cable is out. The watcher runs as long as the process.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace sim {

// Calls changed(true) when the file appears and changed(false) when it goes.
inline void watchCableFile(std::string path, std::function<void(bool pulled)> changed)
{
    std::thread([path = std::move(path), changed = std::move(changed)] {
        bool pulled = false;
        for (;;) {
            struct stat info;
            const bool exists = ::stat(path.c_str(), &info) == 0;
            if (exists != pulled) {
                pulled = exists;
                changed(pulled);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }).detach();
}

} // namespace sim
