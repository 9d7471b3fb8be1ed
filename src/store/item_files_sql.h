// The statements on `item_files`, the attachments' table (created with the schema in
// database.cpp), kept together because four places read or write its rows: the attachment
// store, the commands that read and open attachments, the orphan sweep and the legacy import.
// Each text is exactly what SQLite receives; the blanks that start continuation lines are part
// of it.
#pragma once

#include <string_view>

namespace zk {

// The attachment store's (store/attachment_store.h).
inline constexpr std::string_view kInsertItemFileSql =
    "INSERT INTO item_files (item_id, stored_path, file_name, mime_type, file_size, "
    "is_encrypted, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
inline constexpr std::string_view kListItemFilesSql =
    "SELECT id, item_id, file_name, mime_type, file_size, is_encrypted\n"
    "             FROM item_files WHERE item_id = ?1 ORDER BY file_name";
inline constexpr std::string_view kItemFileStoredPathSql =
    "SELECT stored_path FROM item_files WHERE id = ?1";
inline constexpr std::string_view kDeleteItemFileSql = "DELETE FROM item_files WHERE id = ?1";
inline constexpr std::string_view kItemStoredPathsSql =
    "SELECT stored_path FROM item_files WHERE item_id = ?1";
inline constexpr std::string_view kDeleteItemFilesSql = "DELETE FROM item_files WHERE item_id = ?1";

// Reading an attachment back: for its data URL the MIME type, for opening it the file name.
inline constexpr std::string_view kItemFileForReadingSql =
    "SELECT stored_path, mime_type, is_encrypted FROM item_files WHERE id = ?1";
inline constexpr std::string_view kItemFileForOpeningSql =
    "SELECT stored_path, file_name, is_encrypted FROM item_files WHERE id = ?1";

// The orphan sweep's: every stored path any row names.
inline constexpr std::string_view kAllStoredPathsSql = "SELECT stored_path FROM item_files";

// The legacy import's: the rows of the old plain database, and their copy into the new one,
// never sealed.
inline constexpr std::string_view kLegacyItemFilesSql =
    "SELECT item_id, stored_path, file_name, mime_type, file_size, created_at FROM item_files";
inline constexpr std::string_view kInsertImportedItemFileSql =
    "INSERT INTO item_files (item_id, stored_path, file_name, mime_type, file_size, "
    "is_encrypted, created_at)\n"
    "             VALUES (?1,?2,?3,?4,?5,0,?6)";

}  // namespace zk
