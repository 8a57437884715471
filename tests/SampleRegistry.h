// A registry file naming the sample installation, for tests built with
// SAMPLE_DATA and SAMPLE_MAP.
#ifndef TESTS_SAMPLE_REGISTRY_H
#define TESTS_SAMPLE_REGISTRY_H

#include <fstream>
#include <string>

inline void WriteSampleRegistry(const std::string& path) {
  std::ofstream(path)
      << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]\n"
         "\"InstalledData\"=\"" SAMPLE_DATA "\"\n\"InstalledMap\"=\"" SAMPLE_MAP "\"\n";
}

#endif  // TESTS_SAMPLE_REGISTRY_H
