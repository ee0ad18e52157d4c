/*
 * Gives the plug-in its host. ImportedHost looks up each host entry by name in the running
 * process, once, when its singleton is first made, and the namespace-scope initializer does that
 * as the library loads. Each override calls its entry when it was found and otherwise returns
 * empty, 0 or null; text results come back through caller buffers read by readText or readOnce.
 * The two database connections come from a separate library that is opened and closed on each
 * request. host() returns the host a test installed, else the imports.
 */
#include "shell/hostapi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/devlog.h"
#include "platform/diag.h"
#include "unitarc/host_abi.h"

namespace unitarc::host {

// A host without a log of its own: the developer log of this user.
void Host::log(const std::string& text) { devlog::write(text); }

namespace {

// Reads a text result written with the snprintf convention, growing the buffer when the
// host reports a longer text than fitted.
template <class Call>
std::string readText(Call&& call) {
    // Starts at 512 bytes and allows four calls. A reported length at or over the buffer size
    // means the text was cut, so the buffer grows to that length plus a terminator and the call
    // repeats. Example: a 700-character result first reports 700, the buffer becomes 701 bytes,
    // and the second call fits.
    std::vector<char> buffer(512);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The buffer is emptied before each call, so the fallback after the last attempt, which
        // relies on strnlen, reads an empty text when the host wrote nothing.
        buffer[0] = '\0';
        const size_t length = call(buffer.data(), buffer.size());
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.assign(length + 1, '\0');
    }
    // After four attempts the reported length is no longer used; the text runs to the first
    // terminator within the buffer.
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// For operations that do work (extracting, compressing): asking twice would do it twice,
// so one call with room enough for any path.
template <class Call>
std::string readOnce(size_t room, Call&& call) {
    // The call cannot be repeated, so the length is capped both by what the host reports and by
    // the first terminator in the zero-filled buffer.
    std::vector<char> buffer(room + 4096, '\0');
    const size_t length = call(buffer.data(), buffer.size());
    return std::string(buffer.data(), std::min(length, strnlen(buffer.data(), buffer.size())));
}

std::string folderOfPath(const std::string& path) {
    // The trailing slash is kept, so "/opt/app/bin" gives "/opt/app/"; a path without a slash
    // gives an empty folder.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

template <class Fn>
Fn resolve(const char* name) {
    // RTLD_DEFAULT searches the process's global symbols, so a name the host does not export gives
    // a null pointer, which each override tests.
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// Loads the connection library by file name, calls one entry and releases the library at
// once; the connection belongs to the host and outlives the handle.
sqlite3* connectionFrom(const std::string& appFolder, const char* entry) {
    void* library = nullptr;
    // The application folder's copy is tried first, then the loader's search path; RTLD_LOCAL
    // keeps the library's symbols out of later lookups by name.
    if (!appFolder.empty()) library = dlopen((appFolder + "libconnsrc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) library = dlopen("libconnsrc.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    sqlite3* connection = nullptr;
    try {
        using EntryFn = sqlite3* (*)();
        // A missing entry leaves the connection null; an exception from the entry is reported and
        // also gives null. The library is closed either way.
        if (auto fn = reinterpret_cast<EntryFn>(dlsym(library, entry))) connection = fn();
    } catch (...) {
        diag::reportCurrent(std::string("libconnsrc.so ") + entry);
        connection = nullptr;
    }
    dlclose(library);
    return connection;
}

// The host as the process exports it: every operation resolved by name once, when the
// library loads. A missing operation answers empty, 0 or null.
class ImportedHost final : public Host {
public:
    // Each pointer is looked up here once and never changes afterwards.
    ImportedHost()
        : m_curPrjSerial(resolve<decltype(&KQGetCurPrjSerial)>("KQGetCurPrjSerial")),
          m_prjFolder(resolve<decltype(&KQGetPrjFolder)>("KQGetPrjFolder")),
          m_curUUID(resolve<decltype(&KQGetCurUUID)>("KQGetCurUUID")),
          m_imageList(resolve<decltype(&KQGetKQImageList)>("KQGetKQImageList")),
          m_tempPath(resolve<decltype(&GetKQTempPathY)>("GetKQTempPathY")),
          m_userDoResRight(resolve<decltype(&GetUserDoResRight)>("GetUserDoResRight")),
          m_registerDataN(resolve<decltype(&RegisterDataN)>("RegisterDataN")),
          m_viewFileEx(resolve<decltype(&ViewFileEx)>("ViewFileEx")),
          m_extractFile(resolve<decltype(&ExtractFile)>("ExtractFile")),
          m_compressFile(resolve<decltype(&CompressFile)>("CompressFile")),
          m_getPrjInfo(resolve<decltype(&GetPrjInfo)>("GetPrjInfo")),
          m_beginProcess(resolve<decltype(&BeginProcess)>("BeginProcess")),
          m_changeTransInfo(resolve<decltype(&ChangeTransInfo)>("ChangeTransInfo")),
          m_hideProcess(resolve<decltype(&HideProcess)>("HideProcess")),
          m_endProcess(resolve<decltype(&EndProcess)>("EndProcess")),
          m_appInterface(resolve<decltype(&KQGetAppInterface)>("KQGetAppInterface")),
          m_writeLog(resolve<decltype(&KQWriteLog)>("KQWriteLog")),
          m_appExeName(resolve<decltype(&KQGetAppExeName)>("KQGetAppExeName")) {}

    std::string curPrjSerial() override {
        if (!m_curPrjSerial) return {};
        return readText([&](char* out, size_t cap) { return m_curPrjSerial(out, cap); });
    }
    std::string prjFolder(const std::string& serial) override {
        if (!m_prjFolder) return {};
        return readText([&](char* out, size_t cap) { return m_prjFolder(serial.c_str(), out, cap); });
    }
    std::string curUUID() override {
        if (!m_curUUID) return {};
        return readText([&](char* out, size_t cap) { return m_curUUID(out, cap); });
    }
    void* imageList(int flag) override { return m_imageList ? m_imageList(flag) : nullptr; }
    std::string tempPath() override {
        if (!m_tempPath) return {};
        return readText([&](char* out, size_t cap) { return m_tempPath(out, cap); });
    }
    int userDoResRight(int resId, const std::string& uuid) override {
        return m_userDoResRight ? m_userDoResRight(resId, uuid.c_str()) : 0;
    }
    void registerDataN(const RegisterDataArgs& a) override {
        if (!m_registerDataN) return;
        m_registerDataN(a.kind.c_str(), a.name.c_str(), a.uuid.c_str(), a.title.c_str(), a.group.c_str(),
                        a.site.c_str(), a.empty.c_str(), a.path.c_str(), a.module.c_str(), a.a, a.b, a.c);
    }
    void viewFileEx(const std::string& path, int flag, const std::string& caption, bool readOnly) override {
        if (m_viewFileEx) m_viewFileEx(path.c_str(), flag, caption.c_str(), readOnly ? 1 : 0);
    }
    std::string extractFile(const std::string& archive, const std::string& destination) override {
        if (!m_extractFile) return {};
        return readOnce(archive.size() + destination.size(), [&](char* out, size_t cap) {
            return m_extractFile(archive.c_str(), destination.c_str(), out, cap);
        });
    }
    std::string compressFile(const std::string& sourceFolder, const std::string& archive) override {
        if (!m_compressFile) return {};
        return readOnce(sourceFolder.size() + archive.size(), [&](char* out, size_t cap) {
            return m_compressFile(sourceFolder.c_str(), archive.c_str(), out, cap);
        });
    }
    int getPrjInfo(std::string& path) override {
        path.clear();
        if (!m_getPrjInfo) return 0;
        std::vector<char> buffer(4096, '\0');
        int result = 0;
        // The path has no length result: grow while it fills the buffer.
        for (int attempt = 0; attempt < 4; ++attempt) {
            result = m_getPrjInfo(buffer.data(), buffer.size());
            const size_t length = strnlen(buffer.data(), buffer.size());
            // A text at least two bytes shorter than the buffer has room for its terminator and so
            // was not cut. Otherwise the buffer grows fourfold from 4096, so the fourth call gets
            // 262144 bytes.
            if (length + 1 < buffer.size()) {
                path.assign(buffer.data(), length);
                return result;
            }
            buffer.assign(buffer.size() * 4, '\0');
        }
        path.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
        return result;
    }
    void beginProcess(void* owner, const std::string& title, const std::string& text) override {
        if (m_beginProcess) m_beginProcess(owner, title.c_str(), text.c_str());
    }
    void changeTransInfo(const std::string& text) override {
        if (m_changeTransInfo) m_changeTransInfo(text.c_str());
    }
    void hideProcess() override {
        if (m_hideProcess) m_hideProcess();
    }
    void endProcess() override {
        if (m_endProcess) m_endProcess();
    }
    void* appInterface(const std::string& module, const std::string& function, int flag) override {
        return m_appInterface ? m_appInterface(module.c_str(), function.c_str(), flag) : nullptr;
    }
    // Falls back to the developer log when the host exports no log entry.
    void log(const std::string& text) override {
        if (m_writeLog)
            m_writeLog(text.c_str());
        else
            Host::log(text);
    }
    // Each request reloads the connection library from the current application folder.
    sqlite3* baseConnection() override { return connectionFrom(appFolder(), "GetBaseDBConnection"); }
    sqlite3* curPrjConnection() override { return connectionFrom(appFolder(), "GetCurPrjDBConnection"); }
    // The host's own executable name is preferred; when that is missing or empty, /proc/self/exe
    // gives the running program's path.
    std::string appFolder() override {
        std::string exe;
        if (m_appExeName) exe = readText([&](char* out, size_t cap) { return m_appExeName(out, cap); });
        if (exe.empty()) {
            std::vector<char> buffer(4096, '\0');
            // readlink writes no terminator, so its count sets the length; a count of 0 or -1
            // leaves exe empty and the folder empty with it.
            const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
            if (n > 0) exe.assign(buffer.data(), static_cast<size_t>(n));
        }
        return folderOfPath(exe);
    }

private:
    decltype(&KQGetCurPrjSerial) m_curPrjSerial;
    decltype(&KQGetPrjFolder) m_prjFolder;
    decltype(&KQGetCurUUID) m_curUUID;
    decltype(&KQGetKQImageList) m_imageList;
    decltype(&GetKQTempPathY) m_tempPath;
    decltype(&GetUserDoResRight) m_userDoResRight;
    decltype(&RegisterDataN) m_registerDataN;
    decltype(&ViewFileEx) m_viewFileEx;
    decltype(&ExtractFile) m_extractFile;
    decltype(&CompressFile) m_compressFile;
    decltype(&GetPrjInfo) m_getPrjInfo;
    decltype(&BeginProcess) m_beginProcess;
    decltype(&ChangeTransInfo) m_changeTransInfo;
    decltype(&HideProcess) m_hideProcess;
    decltype(&EndProcess) m_endProcess;
    decltype(&KQGetAppInterface) m_appInterface;
    decltype(&KQWriteLog) m_writeLog;
    decltype(&KQGetAppExeName) m_appExeName;
};

// This function-local static is made on first use; the initializer below forces that use while the
// library loads.
ImportedHost& imports() {
    static ImportedHost instance;
    return instance;
}

// Null until a test installs a host; install(nullptr) sets it back, so host() returns the imports
// again.
Host* g_installed = nullptr;

// Resolved as the library loads, as named imports are.
[[maybe_unused]] const bool g_resolvedAtLoad = (imports(), true);

}  // namespace

Host& host() { return g_installed ? *g_installed : imports(); }

void install(Host* h) { g_installed = h; }

}  // namespace unitarc::host
