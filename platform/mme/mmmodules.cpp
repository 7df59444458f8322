// Provider modules: shared libraries that bring MIDI devices into the
// stand-in, as installed drivers bring them into the system.
#include "mminternal.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

namespace plat::mme {

namespace detail {

void forEachModulePath(const std::string& list, const std::function<void(const std::string&)>& use)
{
    size_t from = 0;
    while (from <= list.size()) {
        size_t end = list.find(':', from);
        if (end == std::string::npos)
            end = list.size();
        const std::string path = list.substr(from, end - from);
        from = end + 1;
        if (!path.empty())
            use(path);
    }
}

} // namespace detail

int loadProviderModules(const std::string& list)
{
    int attached = 0;
    detail::forEachModulePath(list, [&](const std::string& path) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "MIDI provider module %s not loaded: %s\n", path.c_str(), dlerror());
            return;
        }
        auto factory = reinterpret_cast<ProviderFactory>(dlsym(module, providerFactoryName));
        Provider* provider = factory ? factory() : nullptr;
        if (!provider) {
            std::fprintf(stderr, "MIDI provider module %s offers no provider\n", path.c_str());
            dlclose(module);
            return;
        }
        // The module stays loaded for the provider's code, as a driver does.
        attachProvider(std::shared_ptr<Provider>(provider));
        ++attached;
    });
    return attached;
}

} // namespace plat::mme
