#pragma once

#include "jobs/Run.h"

// The extensions a walk matches, dot included; ".*" matches every file.
using TExtensions = std::vector<TPath::string_type>;

// The extensions as the user reads them: ".htm,.php".
QString ExtensionList(const TExtensions &extensions);

// Visits every file of `folder` whose extension is one of `extensions`, and,
// when `recursive`, those of every folder below it, in the order the file
// system lists them, a folder's files and subfolders as they come. Nothing
// outside `folder` is entered, read or rewritten (see ConfinedTree.h): a link
// leading outside is listed when its name matches and is otherwise left
// alone. A link leading back to a folder the walk is inside is not entered
// again, nor, when the run's options say each folder once, one leading to a
// folder walked already. Before every entry the sink is given a step; once
// the sink is stopping, the walk meets no more entries. Each matching file is added to the
// list and handed to the run with `decide`; the walk ends when the run has
// put every file in place. Left by an error, it returns only once no worker
// of the run is busy (TRun::Abandon): what `decide` refers to may go then.
TFileList WalkFolder(const TPath &folder, bool recursive, const TExtensions &extensions, TRun &run,
                     const TDecide &decide);
