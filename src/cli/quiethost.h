/*
 * Wraps another host and forwards every call to it unchanged, except the four busy-window calls
 * (beginProcess, changeTransInfo, hideProcess, endProcess), which do nothing. Code that drives a
 * busy window through this host therefore writes no progress text anywhere, while project, path,
 * archive and database questions still reach the wrapped host.
 */
#pragma once
// The host of the process without its busy window: without widgets the host writes every
// busy text to standard error, which would mix progress into the output of a listing.
#include "shell/hostapi.h"

namespace unitarc::cli {

class QuietHost final : public host::Host {
public:
    // Only a reference is kept, so the wrapped host must outlive this one; nothing here owns or
    // deletes it.
    explicit QuietHost(host::Host& inner) : m_inner(inner) {}

    std::string curPrjSerial() override { return m_inner.curPrjSerial(); }
    std::string prjFolder(const std::string& serial) override { return m_inner.prjFolder(serial); }
    std::string curUUID() override { return m_inner.curUUID(); }
    void* imageList(int flag) override { return m_inner.imageList(flag); }
    std::string tempPath() override { return m_inner.tempPath(); }
    int userDoResRight(int resId, const std::string& uuid) override { return m_inner.userDoResRight(resId, uuid); }
    void registerDataN(const host::RegisterDataArgs& args) override { m_inner.registerDataN(args); }
    void viewFileEx(const std::string& path, int flag, const std::string& caption, bool readOnly) override {
        m_inner.viewFileEx(path, flag, caption, readOnly);
    }
    std::string extractFile(const std::string& archive, const std::string& destination) override {
        return m_inner.extractFile(archive, destination);
    }
    std::string compressFile(const std::string& sourceFolder, const std::string& archive) override {
        return m_inner.compressFile(sourceFolder, archive);
    }
    int getPrjInfo(std::string& path) override { return m_inner.getPrjInfo(path); }
    // Owner, caption and text are dropped; a later changeTransInfo, hideProcess or endProcess has
    // nothing to act on either.
    void beginProcess(void*, const std::string&, const std::string&) override {}
    void changeTransInfo(const std::string&) override {}
    void hideProcess() override {}
    void endProcess() override {}
    void* appInterface(const std::string& module, const std::string& function, int flag) override {
        return m_inner.appInterface(module, function, flag);
    }
    sqlite3* baseConnection() override { return m_inner.baseConnection(); }
    sqlite3* curPrjConnection() override { return m_inner.curPrjConnection(); }
    std::string appFolder() override { return m_inner.appFolder(); }

private:
    host::Host& m_inner;
};

}  // namespace unitarc::cli
