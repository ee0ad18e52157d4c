// The named imports the plug-in resolves in the process: casefile, shellsvc, loomlib,
// peeker, bundler and casecore. The busy window and the application interfaces have files
// of their own; the image list and the viewer come from the desktop, when there is one.
#include "desktop.h"
#include "host/bundler/bundler.h"
#include "platform/devlog.h"
#include "platform/diag.h"
#include "svc/causes.h"
#include "svc/state.h"

#pragma GCC visibility push(default)
#include "unitarc/host_abi.h"
#pragma GCC visibility pop

#include <cstdio>
#include <exception>
#include <string>

using namespace hostwork::detail;

namespace {

// Why the zip services refused an archive: a package that does not import can be explained.
__attribute__((constructor)) void logCauses() { logCausesAs("hostwork"); }

}  // namespace

extern "C" {

size_t KQGetCurPrjSerial(char* out, size_t cap) { return putText(hostwork::currentProject(), out, cap); }

size_t KQGetPrjFolder(const char* serial, char* out, size_t cap) {
    return putText(projectFolder(str(serial)), out, cap);
}

size_t KQGetCurUUID(char* out, size_t cap) { return putText(uuid(), out, cap); }

size_t GetKQTempPathY(char* out, size_t cap) { return putText(tempFolder(), out, cap); }

int GetUserDoResRight(int resId, const char* /*uuid*/) {
    sqlite3* db = projectDb();
    if (!db) return 0;
    try {
        if (!hostwork::sql::hasColumn(db, "KQ_ResTrv", "ResReadOnly")) return 0;
        hostwork::sql::Statement st(db, "SELECT ResReadOnly FROM KQ_ResTrv WHERE ResID = ?1");
        st.bind(1, static_cast<long long>(resId));
        if (st.step() && st.integer(0) == 1) return -91;
    } catch (const std::exception&) {
        return 0;
    }
    return 0;
}

void RegisterDataN(const char* kind, const char* name, const char* uuid, const char* title, const char* group,
                   const char* site, const char* empty, const char* path, const char* module, int a, int b, int c) {
    record("RegisterDataN", {str(kind), str(name), str(uuid), str(title), str(group), str(site), str(empty),
                             str(path), str(module), std::to_string(a), std::to_string(b), std::to_string(c)});
}

void* KQGetKQImageList(int flag) {
    hostwork::Desktop* d = desktop();
    return d ? d->imageList(flag) : nullptr;
}

void ViewFileEx(const char* path, int flag, const char* caption, int readOnly) {
    const std::string file = str(path);
    record("ViewFileEx", {file, std::to_string(flag), str(caption), std::to_string(readOnly)});
    if (hostwork::Desktop* d = desktop(); d && !file.empty()) d->viewFile(file, str(caption), readOnly != 0);
}

size_t ExtractFile(const char* archive, const char* destination, char* out, size_t cap) {
    std::string result;
    try {
        result = hostwork::extractArchive(str(archive), str(destination));
    } catch (...) {
        unitarc::diag::reportCurrent("ExtractFile");
        result.clear();
    }
    return putText(result, out, cap);
}

size_t CompressFile(const char* sourceFolder, const char* archive, char* out, size_t cap) {
    std::string result;
    try {
        result = hostwork::compressFolder(str(sourceFolder), str(archive));
    } catch (...) {
        unitarc::diag::reportCurrent("CompressFile");
        result.clear();
    }
    return putText(result, out, cap);
}

size_t KQGetAppExeName(char* out, size_t cap) { return putText(appExeName(), out, cap); }

// Causes are for whoever supports the user, not for the user: the log file, never the
// record of what the plug-in handed over. Headless (the command-line tool), whoever runs the
// program reads its standard error as well.
void KQWriteLog(const char* text) {
    unitarc::devlog::write(str(text));
    if (!desktop()) std::fprintf(stderr, "%s\n", str(text).c_str());
}

}  // extern "C"
