/*
 * Reports a part of the journal that cannot be made, by throwing.
 */
#include "journal/StateFolder.h"

#include "fs/Errors.h"

void JournalCreateFailure(const TPath &what, int error) {
    throw EFCreateError(
        TError{.kind = TErrorKind::JournalCannotCreate, .path = what, .errorNumber = error});
}
