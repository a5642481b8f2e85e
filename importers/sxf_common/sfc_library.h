// The SXF library for the feature-comment form (.sfc): one file open at a
// time, read whole into a model at open, or written through a temporary
// sibling that replaces the target at close. Each instance is a library of
// its own; the exported C functions of libkvsxf.so forward to the one
// instance that library keeps for its process (sxf_exports.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "importers/sxf_common/sfc_fields.h"

namespace kv {
class TReplacingFile;
}

namespace sxf::sfc {

// The file versions the library reads and writes.
bool KnownVersion(std::string_view version);

class SfcLibrary {
 public:
  SfcLibrary();
  ~SfcLibrary();

  // Reading. Open reads and checks the whole file; below 0 when it cannot
  // be read (the message names the line). The four buffers get 258 bytes
  // each: creator, affiliation, translator, library version.
  int OpenRead(const char* path, char* creator, char* affiliation, char* translator, char* libraryVersion);
  int OpenText(std::string_view text, char* creator, char* affiliation, char* translator,
               char* libraryVersion);
  int GetVersion(char* version);
  int ReadTable(int kind, void* record, int* end);
  int ReadAssembly(int kind, void** record, int* end);
  int ReadNextFeature(char* typeName, void** record, int* end);
  int DeleteFeature(const char* typeName, void** record);
  int DeleteAssembly(int kind, void** record);

  // Writing.
  int SetVersion(const char* version);
  int OpenWrite(const char* path, const char* creator, const char* affiliation, const char* translator);
  int WriteTable(int kind, const void* record);
  int WriteAssembly(int kind, const void* record);
  int WriteFeature(const char* typeName, const void* record);

  // Ends a read (frees every record not yet deleted) or a write (renames
  // the finished file over the target, or removes it when a call failed).
  int Close();

  int PopMsg(char** message, int* code, char** secondMessage);
  void Fail(int code, std::string message);

 private:
  struct Item {
    const RecordType* type = nullptr;
    void* record = nullptr;
  };
  struct Assembly {
    Item item;
    int32_t number = 0;
    uint32_t firstFeature = 0, featureCount = 0;
  };
  struct TableEntry {
    int code;
    uint32_t offset;  // into tableBytes_[kind - 1]
  };
  class Parser;
  class Writer;

  void FreeModel();
  bool ParseFile(std::string_view text);
  void CopyHeader(char* creator, char* affiliation, char* translator, char* libraryVersion) const;

  enum class Mode { Closed, Read, Write } mode_ = Mode::Closed;
  std::string message_, secondMessage_, handedMessage_, handedSecond_;
  int messageCode_ = 0;

  // Read model.
  std::string header_[4], version_;
  std::vector<uint8_t> tableBytes_[7];
  std::vector<TableEntry> tables_[7];
  size_t tableCursor_[7] = {};
  std::vector<Assembly> assemblies_[3];
  size_t assemblyCursor_[3] = {};
  std::vector<Item> features_;
  const Assembly* current_ = nullptr;
  uint32_t featureCursor_ = 0;
  // Every record of the model, sorted by address: the feature slot, or
  // the assembly kind in the high half and its index in the low half.
  std::vector<std::pair<const void*, uint64_t>> index_;
  uint64_t* Find(const void* record);

  // Write state.
  std::string writeVersion_ = "3.1";
  std::unique_ptr<Writer> writer_;
};

}  // namespace sxf::sfc
