// Values read through a document's FileReader (reading mode, cos_doc.h),
// for the "Cos" table and the page lookup of host/pd. Each function reads
// as QPDF would read the same file: references are followed, a reference to
// a missing object is the null object. All of them raise
// FileReader::Unreadable where the reader refuses; the caller then leaves
// reading mode and does the same through QPDF.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/pi_types.h"
#include "host/cos/cos_doc.h"
#include "host/cos/file_reader.h"

namespace host::cos {

// A value of an object the reader parsed: a node of it, or (streamDict)
// the dictionary of the stream that node 0 is.
struct ReadValue {
    std::shared_ptr<const FileReader::Object> object;
    FileReader::Node node = 0;
    bool streamDict = false;

    // A stream's dictionary is a Dictionary.
    FileReader::Type type() const;
    FileReader::Ref owner() const { return object->self(); }
};

// Indirect object `ref` (node 0). REQUIRES: reading mode.
ReadValue readObject(Document& doc, FileReader::Ref ref);
// The value a reference node leads to; any other value as it is.
ReadValue resolved(Document& doc, const ReadValue& v);
// The value of a CosObj of kind kIndirect or kRead (after the checks of
// documentOf), resolved. REQUIRES: reading mode.
ReadValue readValueOf(Document& doc, const CosObj& obj);
// The entry `key` (decoded, without '/') of a dictionary or stream value,
// as it is (a reference not followed); none when absent.
std::optional<ReadValue> readEntry(const ReadValue& dict, std::string_view key);
// Item `i` of an array value, as it is. REQUIRES: i < arraySize.
ReadValue readItem(const ReadValue& array, std::size_t i);
// The CosObj of a value as found in a container (a reference gives the
// indirect object it names, or the null object for a null one).
CosObj readToCos(Document& doc, const ReadValue& v);
// The Cos type (CosNull ... CosStream) of a resolved value.
ASInt32 readCosType(const ReadValue& v);

}  // namespace host::cos
