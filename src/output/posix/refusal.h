// What a failed call means for a new file's set-up: refused, which has the
// target written in place, or gone wrong, which fails the run.
#ifndef QUORVELIN_REFUSAL_H_
#define QUORVELIN_REFUSAL_H_

#include "system_output.h"  // Setup

/// Whether a call that failed with `error` was refused rather than having
/// gone wrong: not allowed, or not supported here.
bool refused(int error);

/// What a carry-over of an owner, group, permission, ACL or attribute that
/// failed, errno set, means: kRefused where it may not be done, or the
/// system does not provide the call; else kFailed.
Setup carry_over_failure();

#endif  // QUORVELIN_REFUSAL_H_
