#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kolvi {

// A set of shared libraries opened at run time (dlopen), for code whose
// libraries are loaded when it is first used rather than with the program:
// every library a program links is loaded and bound at each start, before
// its first line runs.
class SharedLibraries {
public:
    // Opens every library (a file name, looked up as the dynamic loader
    // does): all of them, or none, with the loader's reason in `failure`.
    static std::optional<SharedLibraries> open(std::initializer_list<const char *> names, std::string &failure);

    SharedLibraries(SharedLibraries &&other) noexcept;
    SharedLibraries &operator=(SharedLibraries &&) = delete;
    // Closes the libraries, unless kept.
    ~SharedLibraries();

    // The address of `name` in the first library that has it, or null.
    void *symbol(const char *name) const noexcept;
    // Points `function` at `name`; false, with why in `failure`, when no
    // library has it.
    template <class Function>
    bool lookUp(Function *&function, const char *name, std::string &failure) const
    {
        function = reinterpret_cast<Function *>(symbol(name));
        if (!function)
            failure = std::string(name) + " is missing";
        return function != nullptr;
    }
    // Leaves the libraries loaded for the rest of the program, as the
    // functions looked up in them are kept; the set holds none afterwards.
    void keep() noexcept { m_handles.clear(); }

private:
    SharedLibraries() = default;

    std::vector<void *> m_handles;
};

// A table of functions loaded once, on the first call of find() from any
// thread, by `Load` (std::optional<Table>(std::string &failure)). While it
// fails, find() returns null and a later call tries again.
template <class Table, auto Load>
class LoadedOnce {
public:
    static const Table *find() noexcept
    {
        if (const Table *table = ready().load(std::memory_order_acquire))
            return table;
        const std::lock_guard lock(loading());
        if (!loaded()) {
            loaded() = Load(lastFailure());
            if (!loaded())
                return nullptr;
            ready().store(&*loaded(), std::memory_order_release);
        }
        return &*loaded();
    }

    // Why the last load failed; read after find() returned null.
    static std::string failure()
    {
        const std::lock_guard lock(loading());
        return lastFailure();
    }

private:
    static std::mutex &loading()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::optional<Table> &loaded() // written once, under `loading`
    {
        static std::optional<Table> table;
        return table;
    }
    static std::atomic<const Table *> &ready() // set once `loaded` is complete
    {
        static std::atomic<const Table *> table{nullptr};
        return table;
    }
    static std::string &lastFailure()
    {
        static std::string text;
        return text;
    }
};

} // namespace kolvi
