// A dBase table: the .dbf file with its optional .dbt memo file.
//
// The object keeps a copy of the 32-byte header, the field catalogue and a
// one-record buffer, and works on the files through exclusive handles. Texts
// are byte strings; with CodePage 1 the files hold DOS 866 text and the
// program works in Windows 1251.
//
// File position: between operations the logical .dbf position FPos stands at
// the start of record FRecNo, FHeaderLen + (FRecNo - 1) * FRecLen, computed in
// 64 bits. All reads and writes are positional, at FPos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Fields.h"
#include "platform/File.h"
#include "platform/Variant.h"

namespace dbf {

using ar_buf = std::vector<std::uint8_t>;
using plat::Variant;

inline constexpr std::uint8_t BlankStatus = kBlankStatus;
inline constexpr std::uint8_t DefaultCodePage = 1;

class TDBF_Data {
public:
    // Init, then OpenTable with the same arguments.
    TDBF_Data(const std::string& baseName, const std::string& mode, std::uint8_t retryPolicy,
              bool makeBuffer, bool readFields);
    // Destroy: releases the buffer, Clear (closes an open table), releases the catalogue.
    virtual ~TDBF_Data();
    TDBF_Data(const TDBF_Data&) = delete;
    TDBF_Data& operator=(const TDBF_Data&) = delete;

    // ---- reading side ---------------------------------------------------
    void Init();
    void Clear();
    bool OpenTable(const std::string& baseName, const std::string& mode, std::uint8_t retryPolicy,
                   bool makeBuffer, bool readFields);
    void Close();
    void WriteHeader(bool stampDate, bool closeFiles);

    void First(bool load);
    void Next(bool load);
    void GoTo(std::uint32_t n);
    bool Eof() const { return FRecNo > FRecCount(); }
    std::uint32_t RecNo() const { return FRecNo; }
    // Buffer must hold at least FRecLen bytes.
    void ReadBuffer(std::uint8_t* buffer, bool stay);
    void ReadRecord(bool stay, bool blankDeleted);

    std::uint8_t FieldCount() const { return FFields.Count; }
    std::string FieldName(std::uint8_t index) const { return FieldNameOf(FFields, index); }
    TDBF_Fields GetFields() const { return FFields; }
    Variant GetValue(std::uint8_t index);
    Variant GetFieldValue(const TDBF_FieldRec& entry);
    Variant TextToValue(const std::string& text, char fieldType);
    std::string ReadMemo(std::uint32_t block);

    // ---- writing side ---------------------------------------------------
    void WriteBuffer(const std::uint8_t* buffer, bool stay);
    void WriteRecord(bool stay, bool markDeleted);
    std::uint32_t WriteMemo(std::uint32_t block, const std::string& text);

    // ---- storing values -------------------------------------------------
    void SetValue(std::uint8_t index, const Variant& value);
    void SetFieldValue(const Variant& value, const TDBF_FieldRec& field);
    std::string ValueToText(const Variant& value, char fieldType, std::uint16_t width);
    void BlankRecord();

    // ---- header fields ----------------------------------------------------
    std::uint32_t FRecCount() const;
    void SetFRecCount(std::uint32_t count);
    std::uint16_t FHeaderLen() const;
    std::uint16_t FRecLen() const;

    // ---- members ----------------------------------------------------------
    std::string FCurField;
    std::uint8_t FCurIndex = kNoField;
    TDBF_Fields FFields;
    bool FWritable = false;
    bool FExtended = false;
    std::uint32_t FRecNo = 0;
    plat::FileHandle FHandle = 0;
    plat::FileHandle FMemoHandle = 0;
    std::uint8_t FHeader[kHeaderSize] = {};
    std::uint8_t FFieldDesc[kDescriptorSize] = {};
    ar_buf FBuffer;
    bool AsText = false;
    std::uint8_t CodePage = DefaultCodePage;
    std::uint32_t RetryTime = 0;
    std::uint32_t RetryCount = 0;

    std::uint64_t FPos = 0;  // logical position in the .dbf

protected:
    // Extended binary layout (version byte test).
    Variant GetFieldValueExtended(const TDBF_FieldRec& entry);
    void SetFieldValueExtended(const Variant& value, const TDBF_FieldRec& field);

private:
    std::uint32_t MemoCounter();
};

// Record-count check result.
struct TCountInfo {
    bool Mismatch = false;
    std::uint32_t SizeCount = 0;
    std::uint8_t NumFields = 0;
    std::uint16_t RecLen = 0;
    std::uint16_t HeaderLen = 0;
    std::string BaseName;
};
extern TCountInfo CountInfo;
extern TDBF_Data* CountTable;

// Compares the header's record count with the file size's; repairs the
// header when repair is set. IoError when the .dbf cannot be measured.
bool CheckRecordCount(const std::string& baseName, bool repair);

}  // namespace dbf
