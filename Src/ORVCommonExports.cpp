// The members of the common library's string and registry key that the rule
// module defines and exports itself.
#include "OrvColib.h"

namespace {

// The text of a string that holds no storage.
const unsigned short kEmptyText[1] = {0};

// The number of characters of `text` before its first zero character.
size_t TextLength(const unsigned short* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

COrvString::COrvString() = default;

COrvString::COrvString(const COrvString& other) {
  *this = other;
}

COrvString::~COrvString() = default;

COrvString& COrvString::operator=(const COrvString& other) {
  // A copy is as long as the other string's text, not its Length(): it ends
  // before a zero character inside the content.
  return *this = static_cast<const unsigned short*>(other);
}

COrvString& COrvString::operator=(const unsigned short* text) {
  m_str.assign(text, TextLength(text));
  return *this;
}

COrvString::operator const unsigned short*() const {
  return m_str.empty() ? kEmptyText : m_str.c_str();
}

void COrvString::Empty() {
  m_str.clear();
}

int COrvString::IsEmpty() const {
  return m_str.empty() ? 1 : 0;
}

unsigned int COrvString::Length() const {
  return static_cast<unsigned int>(m_str.size());
}

// The two data fields are not the handle's business; they start at 0 rather
// than undefined, so that a later copy of the key copies defined values.
COrvRegKey::COrvRegKey(HKEY hKey) : m_hKey(hKey), m_bFlag(1), m_data1(0), m_data2(0) {}

COrvRegKey& COrvRegKey::operator=(const COrvRegKey& other) {
  m_hKey = other.m_hKey;
  m_bFlag = other.m_bFlag;
  m_data1 = other.m_data1;
  m_data2 = other.m_data2;
  m_strData = other.m_strData;
  return *this;
}

COrvRegKey& COrvRegKey::operator=(HKEY hKey) {
  m_hKey = hKey;
  m_bFlag = 1;
  return *this;
}
