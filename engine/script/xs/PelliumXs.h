/* The engine's interface to an XS machine: creation with a memory bound,
 * evaluation under a time limit, promise jobs drained by the host. Each call
 * is a complete host call: nothing thrown by a script leaves it, and a
 * machine stopped for time, memory or stack runs scripts again afterwards.
 * Strings are UTF-8 as XS keeps them (CESU-8 for lone surrogates). */
#ifndef PELLIUM_XS_H
#define PELLIUM_XS_H

#include <stddef.h>
#include <stdint.h>

#include "xs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PelliumXsStatus {
	PELLIUM_XS_OK = 0,
	/* The script threw; the text is the value thrown, as a string. */
	PELLIUM_XS_EXCEPTION,
	/* Stopped at the time limit. */
	PELLIUM_XS_TIMED_OUT,
	/* An allocation went beyond the machine's memory bound. */
	PELLIUM_XS_OUT_OF_MEMORY,
	/* The stack ran out again while a RangeError for it was being handled. */
	PELLIUM_XS_STACK_EXHAUSTED,
	/* XS gave up for another reason (no more keys, a failed check). */
	PELLIUM_XS_FAILED
} PelliumXsStatus;

typedef struct PelliumXsOptions {
	/* Bytes of XS heap (chunks and slots) the machine may hold; 0 for no bound. */
	size_t memoryLimit;
	/* Called once when a promise job enters an empty queue: the host then
	 * calls PelliumXsRunJobs from its loop, never from inside this call. */
	void (*jobsQueued)(void* host);
	void* host;
} PelliumXsOptions;

xsMachine* PelliumXsCreateMachine(const char* name, const PelliumXsOptions* options);
void PelliumXsDeleteMachine(xsMachine* machine);

/* Runs a classic script in the machine's global scope. With timeLimitMs > 0
 * a script still running after that many milliseconds is stopped. On return
 * *text (when text is not null) holds the completion value or the exception
 * as a string, allocated with malloc, or null. */
PelliumXsStatus PelliumXsEvaluate(xsMachine* machine, const char* source, size_t length, unsigned timeLimitMs, char** text);

/* Runs the promise jobs queued so far, and those they queue, under one time limit. */
PelliumXsStatus PelliumXsRunJobs(xsMachine* machine, unsigned timeLimitMs, char** text);
int PelliumXsJobsPending(xsMachine* machine);

/* A full collection, compacting string and chunk memory. */
void PelliumXsCollect(xsMachine* machine);

/* Bytes of XS heap the machine holds now (chunks and slots). */
size_t PelliumXsMemoryUsed(xsMachine* machine);

/* Binds a native function as a global of the machine. */
void PelliumXsDefineGlobalFunction(xsMachine* machine, const char* name, xsCallback callback, int length);

#ifdef __cplusplus
}
#endif

#endif
