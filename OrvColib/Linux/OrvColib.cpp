// The common library's own members of the string and the registry key, in the
// stand-in that reads the registry from a registry file.
#include "OrvColib.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "OrvFile.h"
#include "RegistryFile.h"

namespace {

// Open keys by handle. A handle is a number that is never given out twice, so
// a key that a copy assignment left holding a closed handle finds nothing
// rather than another key's values.
class OpenKeys {
 public:
  HKEY Add(registry::Values values) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uintptr_t handle = m_next++;
    m_keys[handle] = std::move(values);
    return reinterpret_cast<HKEY>(handle);
  }

  bool Find(HKEY hKey, const registry::WideText& name, registry::Value* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto key = m_keys.find(reinterpret_cast<uintptr_t>(hKey));
    if (key == m_keys.end()) return false;
    auto found = key->second.find(registry::FoldCase(name));
    if (found == key->second.end()) return false;
    *value = found->second;
    return true;
  }

  void Close(HKEY hKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys.erase(reinterpret_cast<uintptr_t>(hKey));
  }

 private:
  std::mutex m_mutex;
  uintptr_t m_next = 1;  // well below the predefined roots at 0x80000000
  std::map<uintptr_t, registry::Values> m_keys;
};

// Destroyed when the library is unloaded, after every key: a key's own code
// lives in this library.
OpenKeys& Keys() {
  static OpenKeys keys;
  return keys;
}

registry::WideText TextOf(const COrvString& string) {
  return registry::WideText(static_cast<const unsigned short*>(string));
}

// The whole registry file; false, with no exception, when it is not a
// regular file or cannot be read to its end.
bool ReadFile(const std::string& path, std::string* bytes) {
  FILE* file = OpenRegularFile(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool complete = true;
  try {
    // Room for the whole file at once, so that growing holds no second copy.
    FileSnapshot snapshot;
    if (TakeFileSnapshot(file, &snapshot) && snapshot.size > 0) {
      bytes->reserve(static_cast<size_t>(snapshot.size) + 1);
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
    complete = std::ferror(file) == 0;
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  std::fclose(file);
  return complete;
}

}  // namespace

COrvString::COrvString(unsigned short* const text) {
  *this = text;
}

COrvRegKey::COrvRegKey() : m_hKey(nullptr), m_bFlag(0), m_data1(0), m_data2(0) {}

COrvRegKey::~COrvRegKey() {
  if (m_bFlag != 0) Keys().Close(m_hKey);
}

bool COrvRegKey::Open(HKEY root, const COrvString& path, bool) {
  if (m_bFlag != 0) Keys().Close(m_hKey);
  m_hKey = nullptr;
  m_bFlag = 0;
  // The file is read at every opening, so a fixed installation is seen at
  // once. Any failure, memory included, is a key that cannot be opened.
  try {
    std::string bytes;
    registry::Values values;
    if (root != HKEY_LOCAL_MACHINE || !ReadFile(registry::RegistryFilePath(), &bytes) ||
        !registry::FindKey(bytes, TextOf(path), &values)) {
      return false;
    }
    m_hKey = Keys().Add(std::move(values));
  } catch (...) {
    return false;
  }
  m_bFlag = 1;
  return true;
}

bool COrvRegKey::GetValue(const COrvString& name, COrvString& value) {
  registry::Value found;
  if (m_bFlag == 0 || !Keys().Find(m_hKey, TextOf(name), &found) || !found.isString) return false;
  value = found.text.c_str();
  return true;
}

extern "C" UINT GetCodePage(UINT) {
  return CP_UTF8;
}
