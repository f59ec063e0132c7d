#pragma once

class QAbstractItemView;

namespace vantrel {

class FileListModel;

// Select all (Ctrl+A) in the file list selects every entry of the folder
// but "..": the parent folder is no entry to download, delete or drag out.
// The filter lives as long as the view.
void KeepParentOutOfSelectAll(QAbstractItemView* view, const FileListModel* model);

}  // namespace vantrel
