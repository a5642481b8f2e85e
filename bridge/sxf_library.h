// The plain C interface of the SXF library: thirteen functions, exported
// under these names by the library for .sfc files and under the _AP202
// names by the library for the other SXF files. Every function returns an
// int; records owned by the library pass as void**; the four header
// buffers and the version buffer hold 258 bytes; a file name is a
// zero-terminated path of any length.
#pragma once

extern "C" {
using SxfDeleteAssemblyFn = int (*)(int kind, void** record);
using SxfDeleteFeatureFn = int (*)(char* typeName, void** record);
using SxfOpenFn = int (*)(const char* fileName, int mode, double tolerance, double angleTolerance,
                          double reserved, int divisions, int levels, char* creator, char* affiliation,
                          char* translator, char* libraryVersion);
using SxfSetFileVersionFn = int (*)(char* version);
using SxfGetFileVersionFn = int (*)(char* version);
using SxfCloseFn = int (*)();
using SxfWriteNextFeatureFn = int (*)(char* typeName, void* record);
using SxfReadAssemblyNameFn = int (*)(int kind, void** record, int* end);
using SxfReadNextFeatureFn = int (*)(char* typeName, void** record, int* end);
using SxfWriteAssemblyNameFn = int (*)(int kind, void* record);
using SxfWriteTableFn = int (*)(int kind, void* record);
using SxfReadTableFn = int (*)(int kind, void* record, int* end);
using SxfPopMsgFn = int (*)(char** message, int* code, char** secondMessage);

// The functions as the SXF library exports them: the plain names for .sfc
// files, the _AP202 twins for the others.
int SXFdelete_assembly(int kind, void** record);
int SXFdelete_feature(char* typeName, void** record);
int SXFopen_part21(const char* fileName, int mode, double tolerance, double angleTolerance, double reserved,
                   int divisions, int levels, char* creator, char* affiliation, char* translator,
                   char* libraryVersion);
int SXFset_file_version_part21(char* version);
int SXFget_file_version_part21(char* version);
int SXFclose_part21();
int SXFwrite_next_feature(char* typeName, void* record);
int SXFread_assembly_name(int kind, void** record, int* end);
int SXFread_next_feature(char* typeName, void** record, int* end);
int SXFwrite_assembly_name(int kind, void* record);
int SXFwrite_table(int kind, void* record);
int SXFread_table(int kind, void* record, int* end);
int SXFPopMsg(char** message, int* code, char** secondMessage);

int SXFdelete_assembly_AP202(int kind, void** record);
int SXFdelete_feature_AP202(char* typeName, void** record);
int SXFopen_AP202(const char* fileName, int mode, double tolerance, double angleTolerance, double reserved,
                  int divisions, int levels, char* creator, char* affiliation, char* translator,
                  char* libraryVersion);
int SXFset_file_version_AP202(char* version);
int SXFget_file_version_AP202(char* version);
int SXFclose_AP202();
int SXFwrite_next_feature_AP202(char* typeName, void* record);
int SXFread_assembly_name_AP202(int kind, void** record, int* end);
int SXFread_next_feature_AP202(char* typeName, void** record, int* end);
int SXFwrite_assembly_name_AP202(int kind, void* record);
int SXFwrite_table_AP202(int kind, void* record);
int SXFread_table_AP202(int kind, void* record, int* end);
int SXFPopMsg_AP202(char** message, int* code, char** secondMessage);
}

namespace sxf {

// Size of the header and version buffers.
inline constexpr int kSxfBufferSize = 258;
// Size of the buffer that SXFread_next_feature names the type in.
inline constexpr int kSxfTypeNameSize = 64;

// Export names in the order a binding resolves them.
inline constexpr const char* kSfcExports[13] = {"SXFdelete_assembly",
                                                "SXFdelete_feature",
                                                "SXFopen_part21",
                                                "SXFset_file_version_part21",
                                                "SXFget_file_version_part21",
                                                "SXFclose_part21",
                                                "SXFwrite_next_feature",
                                                "SXFread_assembly_name",
                                                "SXFread_next_feature",
                                                "SXFwrite_assembly_name",
                                                "SXFwrite_table",
                                                "SXFread_table",
                                                "SXFPopMsg"};
inline constexpr const char* kAp202Exports[13] = {"SXFdelete_assembly_AP202",
                                                  "SXFdelete_feature_AP202",
                                                  "SXFopen_AP202",
                                                  "SXFset_file_version_AP202",
                                                  "SXFget_file_version_AP202",
                                                  "SXFclose_AP202",
                                                  "SXFwrite_next_feature_AP202",
                                                  "SXFread_assembly_name_AP202",
                                                  "SXFread_next_feature_AP202",
                                                  "SXFwrite_assembly_name_AP202",
                                                  "SXFwrite_table_AP202",
                                                  "SXFread_table_AP202",
                                                  "SXFPopMsg_AP202"};
inline constexpr const char* kQuilletExports[6] = {"FeaturNew", "XYArrayAdd",  "XYArrayGetAt",
                                                   "IArrayAdd", "IArrayGetAt", "FeaturDispose"};

// File names of the two SXF libraries and the array bridge.
inline constexpr const char* kSfcLibraryFile = "libkvsxf.so";
inline constexpr const char* kAp202LibraryFile = "libkvsxf_ap202.so";
inline constexpr const char* kQuilletLibraryFile = "libquillet.so";

}  // namespace sxf
