// A shared library loaded at run time (dlopen) and its calls looked up by
// name. Programs load a library this way when only some of their commands
// need it, so that the others do not pay for loading it at every start.
// The library stays loaded while the object lives, and mapped after it
// until the process ends.
//
// Errors: Loaded() is false when the library could not be loaded or one of
// the calls asked for through Load() is missing.
// Threads: made, filled and destroyed by its owner; the calls it hands out
// follow the library's own rules.
#pragma once

class CSharedLibrary {
  public:
    explicit CSharedLibrary(const char* name);
    ~CSharedLibrary();
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    bool Loaded() const { return handle != nullptr && complete; }

    // Points `function` at the library's call `name`; a missing call leaves
    // it null and the library not Loaded().
    template <typename Function>
    void Load(Function& function, const char* name) {
        function = reinterpret_cast<Function>(Symbol(name));
        if (function == nullptr) complete = false;
    }

  private:
    void* Symbol(const char* name) const;

    void* handle;
    bool complete = true;
};
