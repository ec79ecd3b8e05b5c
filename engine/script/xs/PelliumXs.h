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

/* --- for the realm (PelliumXsHost.c) --- */

/* Realm mode: timeUp decides, at every metering check, whether the run is
 * over; a run stopped for time or refused memory gets an exception that
 * unwinds through every host frame (the status says why), never an exit to
 * the outermost one. PelliumXsStartMeter turns metering on for good. */
void PelliumXsUseRealmMode(xsMachine* machine, int (*timeUp)(void* host));
void PelliumXsStartMeter(xsMachine* machine);
/* Why the last exception was thrown by the machine itself (PELLIUM_XS_*), and clears it. */
int PelliumXsTakeAbortStatus(xsMachine* machine);

/* The functions below are called inside a host frame; those that run
 * script throw as XS does. */
/* Parses and runs a classic script; name is the source's name in errors. */
void PelliumXsRunScript(xsMachine* machine, const char* source, size_t length, const char* name, xsSlot* result);
/* A host instance with data and a destructor that XS calls when it collects it. */
void PelliumXsNewHost(xsMachine* machine, const xsSlot* prototype, void (*destructor)(void*), void* data, xsSlot* result);
/* Never throw: the data of a host instance made with that destructor, else null. */
void* PelliumXsHostData(const xsSlot* slot, void (*destructor)(void*));
void PelliumXsClearHostData(const xsSlot* slot, void (*destructor)(void*));
/* The instance a reference names (stable while it lives), and back. */
void* PelliumXsInstance(const xsSlot* slot);
void PelliumXsFromInstance(void* instance, xsSlot* result);
enum { PELLIUM_XS_NOT_OBJECT, PELLIUM_XS_OBJECT, PELLIUM_XS_ARRAY, PELLIUM_XS_FUNCTION };
int PelliumXsObjectKind(xsMachine* machine, const xsSlot* slot);
/* args: count pointers to slots that stay where they are (rooted) during the call's setup. */
void PelliumXsCall(xsMachine* machine, const xsSlot* function, const xsSlot* self, const xsSlot* const* args, int count, xsSlot* result);
void PelliumXsNew(xsMachine* machine, const xsSlot* constructor, const xsSlot* const* args, int count, xsSlot* result);
/* The source and line where an error was made; 0 when it has none. */
int PelliumXsErrorOrigin(xsMachine* machine, const xsSlot* error, char* path, size_t pathSize, int* line);
/* The promise-job checkpoint: runs jobs until none is left. */
void PelliumXsRunJobsHere(xsMachine* machine);
void PelliumXsDropJobs(xsMachine* machine);
/* The innermost host call's jump, where a script that goes on after its
 * time-out was thrown is sent; returns the previous one. */
void* PelliumXsSwapHostJump(xsMachine* machine, void* jump);
/* A callback for Function.prototype.toString. */
void PelliumXsFunctionToString(xsMachine* the);
/* Stores value in a slot given to xsRemember without unlinking it. */
void PelliumXsAssign(xsSlot* root, const xsSlot* value);
/* Moves the rejected promises nobody handled so far into array as [promise, reason, ...]. */
void PelliumXsTakeRejections(xsMachine* machine, xsSlot* array);

#ifdef __cplusplus
}
#endif

#endif
