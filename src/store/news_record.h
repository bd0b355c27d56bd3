// The two record formats of the news files, kept as their raw bytes so that
// what is read is written back byte for byte (the seal covers raw bytes,
// including what lies behind a counted string's length).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Counted string in a fixed field: length byte + up to maxLen characters.
// Storing writes the length and the characters and zeros the rest of the
// field, so that no text set before shows through behind a shorter one.
std::string GetCounted(const uint8_t* field, size_t maxLen);
void SetCounted(uint8_t* field, size_t maxLen, std::string_view text);
int32_t GetInt32(const uint8_t* p);
void SetInt32(uint8_t* p, int32_t value);

struct NewsIndexRecord {
  static constexpr size_t kSize = 200;
  static constexpr size_t kSealedBytes = 169;  // bytes 0-168
  std::array<uint8_t, kSize> bytes{};

  void Clear() { bytes.fill(0); }
  void ClearSealed();  // bytes 0-168 to zero
  // Every counted string stored again as it reads, so that the bytes behind
  // its text are zero (a record written before they were kept so).
  void ZeroUnusedTextBytes();

  std::string PostDate() const;  void SetPostDate(std::string_view v);   // @0, max 8
  std::string PostTime() const;  void SetPostTime(std::string_view v);   // @9, max 5
  std::string Title() const;     void SetTitle(std::string_view v);      // @15, max 30
  std::string Author() const;    void SetAuthor(std::string_view v);     // @46, max 30
  std::string ReadAcs() const;   void SetReadAcs(std::string_view v);    // @77, max 30
  bool Abortable() const;        void SetAbortable(bool v);              // @108
  bool ReadOnce() const;         void SetReadOnce(bool v);               // @109
  uint8_t DeletionDays() const;  void SetDeletionDays(uint8_t v);        // @110
  int32_t TextOffset() const;    void SetTextOffset(int32_t v);          // @111
  int32_t TextLength() const;    void SetTextLength(int32_t v);          // @115
  uint8_t ReadingPause() const;  void SetReadingPause(uint8_t v);        // @119
  bool Deleted() const;          void SetDeleted(bool v);                // @169
  std::string SealCrc32() const; void SetSealCrc32(std::string_view v);  // @170, max 8
  std::string SealCrc16() const; void SetSealCrc16(std::string_view v);  // @179, max 4
};

struct NewsConfig {
  static constexpr size_t kSize = 1024;
  static constexpr size_t kTextMax = 65;
  std::array<uint8_t, kSize> bytes{};

  void ZeroUnusedTextBytes();  // as the index record's

  std::string ProtocolPath() const;          void SetProtocolPath(std::string_view v);          // @0
  std::string ZmodemCommand() const;         void SetZmodemCommand(std::string_view v);         // @66
  std::string YmodemCommand() const;         void SetYmodemCommand(std::string_view v);         // @132
  std::string XmodemCommand() const;         void SetXmodemCommand(std::string_view v);         // @198
  std::string OtherProtocol1Command() const; void SetOtherProtocol1Command(std::string_view v); // @264
  std::string OtherProtocol1Name() const;    void SetOtherProtocol1Name(std::string_view v);    // @330
  std::string OtherProtocol2Command() const; void SetOtherProtocol2Command(std::string_view v); // @396
  std::string OtherProtocol2Name() const;    void SetOtherProtocol2Name(std::string_view v);    // @462
  std::string FseCommand() const;            void SetFseCommand(std::string_view v);            // @528
  uint8_t FseDropFile() const;               void SetFseDropFile(uint8_t v);                    // @594
  bool ClearScreenFlag() const;              void SetClearScreenFlag(bool v);                   // @595
  bool UseCrPrompt() const;                  void SetUseCrPrompt(bool v);                       // @596
  bool DefaultRealName() const;              void SetDefaultRealName(bool v);                   // @597
  uint8_t MemorySwapping() const;            void SetMemorySwapping(uint8_t v);                 // @598
  bool NewUserRead() const;                  void SetNewUserRead(bool v);                       // @599
  bool UpdateDownloadCount() const;          void SetUpdateDownloadCount(bool v);               // @600
};

}  // namespace korvel
