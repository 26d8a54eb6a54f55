// The settings file on a POSIX system: read whole, replaced atomically.
#pragma once

#include <string>

#include "settings/reg_file_store.h"

class PosixRegFileStore : public RegFileStore {
public:
    static constexpr const char* kDefaultPath = "/etc/vexmoor/quorlink.reg";
    // Names another file (for tests and packaging; --settings wins over it).
    static constexpr const char* kVariable = "QUORLINK_SETTINGS";

    explicit PosixRegFileStore(std::string path) : m_path(std::move(path)) {}

    // The file that the variable names, else the machine's own.
    static std::string PathFrom(const char* environmentValue);

    const std::string& Name() const override { return m_path; }
    ReadResult Read(std::string* bytes, std::string* problem) override;
    bool MayReplace() const override;
    bool Replace(const std::string& bytes, std::string* problem) override;

private:
    std::string m_path;
};
