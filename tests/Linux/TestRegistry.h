// The registry that the module reads, as the tests write it: here a registry
// file in the test's folder, which ORV_REGISTRY names while the object lives.
#ifndef TESTS_TEST_REGISTRY_H
#define TESTS_TEST_REGISTRY_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

class TestRegistry {
 public:
  explicit TestRegistry(const std::string& folder) : m_path(folder + "/registry.reg") {
    setenv("ORV_REGISTRY", m_path.c_str(), 1);
  }
  ~TestRegistry() { unsetenv("ORV_REGISTRY"); }
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // The rules key with whichever of the two values are given.
  void WriteRules(const std::optional<std::string>& data,
                  const std::optional<std::string>& map) const {
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]\r\n";
    if (data) text += "\"InstalledData\"=\"" + Quoted(*data) + "\"\r\n";
    if (map) text += "\"InstalledMap\"=\"" + Quoted(*map) + "\"\r\n";
    Write(text);
  }
  // A registry without the rules key.
  void RemoveRulesKey() const { Write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n"); }
  // No registry at all: the registry file is missing.
  void Remove() const { std::remove(m_path.c_str()); }

 private:
  static std::string Quoted(const std::string& text) {
    std::string quoted;
    for (char c : text) {
      if (c == '\\' || c == '"') quoted += '\\';
      quoted += c;
    }
    return quoted;
  }
  void Write(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }

  std::string m_path;
};

#endif  // TESTS_TEST_REGISTRY_H
