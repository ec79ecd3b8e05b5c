/* The host side of XS for the engine: what XS calls on its host (machine
 * platform, chunk and slot memory, promise-job queueing, abort, the C stack
 * limit, modules) and the engine's calls into a machine (PelliumXs.h).
 *
 * XS throws with setjmp/longjmp. Nothing here keeps state that a longjmp
 * would leave half done: every host call saves what it needs in the machine
 * before it calls into XS and reads it back after xsEndHost. */
#include "xsAll.h"

#include "PelliumXs.h"

/* Slots kept below the stack's end for the RangeError of a stack overflow:
 * building and throwing it needs stack of its own. */
enum { PelliumStackReserveSlots = 512 };
/* Bytes of C stack left below XS's limit for the host's own calls, and the
 * part of them lent to XS while it throws its RangeError. */
enum { PelliumCStackMargin = 256 * 1024, PelliumCStackReserve = 64 * 1024 };
/* Steps between two looks at the clock while a script runs. */
enum { PelliumMeterInterval = 10000 };

/* Each allocation of chunks or slots carries its size in front of it, so the
 * memory bound can be kept when XS frees it. 16 bytes keep malloc's alignment. */
typedef union {
	size_t size;
	char align[16];
} PelliumBlockHeader;

/* Bytes lent beyond the bound while the error for an allocation refused
 * under it is built and thrown. */
enum { PelliumMemoryReserve = 256 * 1024 };

static void* pelliumAllocate(txMachine* the, size_t size)
{
	if (the->pelliumMemoryBoost && the->pelliumMemoryUsed + PelliumMemoryReserve < the->pelliumMemoryLimit - the->pelliumMemoryBoost) {
		the->pelliumMemoryLimit -= the->pelliumMemoryBoost;
		the->pelliumMemoryBoost = 0;
	}
	if (the->pelliumMemoryLimit && (size > the->pelliumMemoryLimit || the->pelliumMemoryUsed > the->pelliumMemoryLimit - size))
		return C_NULL;
	PelliumBlockHeader* header = (PelliumBlockHeader*)c_malloc(sizeof(PelliumBlockHeader) + size);
	if (!header)
		return C_NULL;
	header->size = size;
	the->pelliumMemoryUsed += size;
	return header + 1;
}

static void pelliumFree(txMachine* the, void* data)
{
	if (data) {
		PelliumBlockHeader* header = (PelliumBlockHeader*)data - 1;
		the->pelliumMemoryUsed -= header->size;
		c_free(header);
	}
}

void* fxAllocateChunks(txMachine* the, txSize theSize)
{
	return pelliumAllocate(the, (size_t)theSize);
}

void fxFreeChunks(txMachine* the, void* theChunks)
{
	pelliumFree(the, theChunks);
}

txSlot* fxAllocateSlots(txMachine* the, txSize theCount)
{
	return (txSlot*)pelliumAllocate(the, (size_t)theCount * sizeof(txSlot));
}

void fxFreeSlots(txMachine* the, void* theSlots)
{
	pelliumFree(the, theSlots);
}

void fxCreateMachinePlatform(txMachine* the)
{
	/* The options come as the creation's context. */
	const PelliumXsOptions* options = (const PelliumXsOptions*)the->context;
	if (options) {
		the->pelliumMemoryLimit = options->memoryLimit;
		the->pelliumJobsQueued = options->jobsQueued;
		the->pelliumHost = options->host;
	}
}

void fxDeleteMachinePlatform(txMachine* the)
{
	(void)the;
}

/* The lowest address XS may use of the current thread's stack. The stack
 * reservation starts at the allocation base of any address in it; the margin
 * above it is left to the host's own calls from native functions. */
char* fxCStackLimit(void)
{
	MEMORY_BASIC_INFORMATION info;
	char here = 0;
	if (!VirtualQuery(&here, &info, sizeof(info)))
		return C_NULL;
	char* base = (char*)info.AllocationBase;
	size_t depth = (size_t)(&here - base);
	size_t margin = PelliumCStackMargin;
	if (margin > depth / 2)
		margin = depth / 2;
	return base + margin;
}

/* Modules are loaded by the page, not by XS: an import XS cannot resolve
 * through the host ends in XS's own "module not found" ReferenceError. */
txID fxFindModule(txMachine* the, txSlot* realm, txID moduleID, txSlot* slot)
{
	(void)the;
	(void)realm;
	(void)moduleID;
	(void)slot;
	return XS_NO_ID;
}

void fxLoadModule(txMachine* the, txSlot* module, txID moduleID)
{
	(void)the;
	(void)module;
	(void)moduleID;
}

/* XS calls this when the first job enters an empty queue. */
void fxQueuePromiseJobs(txMachine* the)
{
	the->pelliumJobsPending = 1;
	if (the->pelliumJobsQueued)
		the->pelliumJobsQueued(the->pelliumHost);
}

static void pelliumArmStackReserve(txMachine* the)
{
	if (the->pelliumStackReserveBottom && the->pelliumStackReserveSpent) {
		txSlot* armed = (txSlot*)the->pelliumStackReserveBottom + PelliumStackReserveSlots;
		char here = 0;
		/* Only once the stack is well clear of the reserve again. */
		if (the->stack > armed + PelliumStackReserveSlots && &here > (char*)the->pelliumCStackLimit + PelliumCStackReserve) {
			the->stackBottom = armed;
			the->stackLimit = (char*)the->pelliumCStackLimit;
			the->pelliumStackReserveSpent = 0;
		}
	}
}

static void pelliumExit(txMachine* the, PelliumXsStatus status)
{
	the->pelliumAbortStatus = (int)status;
	if (!the->firstJump)
		c_exit(status);
	fxExitToHost(the);
}

void fxAbort(txMachine* the, int status)
{
	switch (status) {
	case XS_STACK_OVERFLOW_EXIT:
		if (the->pelliumStackReserveBottom && !the->pelliumStackReserveSpent) {
			/* The first overflow is the script's: a RangeError it can catch,
			 * built on the reserve. */
			the->pelliumStackReserveSpent = 1;
			the->stackBottom = (txSlot*)the->pelliumStackReserveBottom;
			the->stackLimit = (char*)the->pelliumCStackLimit - PelliumCStackReserve;
			mxRangeError("Maximum call stack size exceeded");
		}
		pelliumExit(the, PELLIUM_XS_STACK_EXHAUSTED);
		break;
	case XS_NOT_ENOUGH_MEMORY_EXIT:
		if (the->pelliumRealmMode && !the->pelliumMemoryBoost && the->pelliumMemoryLimit) {
			/* In a realm, native frames of the host may lie between here and
			 * the outermost host call: an exception unwinds through each of
			 * them, an exit to the host would skip them. */
			the->pelliumAbortStatus = PELLIUM_XS_OUT_OF_MEMORY;
			the->pelliumMemoryBoost = PelliumMemoryReserve;
			the->pelliumMemoryLimit += PelliumMemoryReserve;
			mxRangeError("out of memory");
		}
		pelliumExit(the, PELLIUM_XS_OUT_OF_MEMORY);
		break;
	case XS_TOO_MUCH_COMPUTATION_EXIT:
		if (the->pelliumRealmMode) {
			/* Metering stays on: the script is stopped again at the next
			 * check if it catches this and goes on. */
			the->pelliumAbortStatus = PELLIUM_XS_TIMED_OUT;
			the->meterInterval = PelliumMeterInterval;
			the->meterCount = the->meterIndex + PelliumMeterInterval;
			if (the->pelliumTimeouts++ && the->pelliumHostJump) {
				/* It was caught and the script went on: past its catch clauses
				 * to the innermost host call. */
				txJump* target = (txJump*)the->pelliumHostJump;
				txJump* jump = the->firstJump;
				while (jump && jump != target) {
					txJump* next = jump->nextJump;
					if (jump->flag)
						c_free(jump);
					jump = next;
				}
				if (jump) {
					the->firstJump = jump;
					mxException = mxUndefined;
					c_longjmp(jump->buffer, 1);
				}
			}
			mxUnknownError("script ran too long");
		}
		pelliumExit(the, PELLIUM_XS_TIMED_OUT);
		break;
	case XS_UNHANDLED_EXCEPTION_EXIT:
	case XS_UNHANDLED_REJECTION_EXIT:
		/* A job's exception or a rejection nobody handled: the page's
		 * business, not a reason to stop the machine. */
		break;
	default:
		pelliumExit(the, PELLIUM_XS_FAILED);
		break;
	}
}

static long long pelliumNow(void)
{
	static long long frequency = 0;
	LARGE_INTEGER value;
	if (!frequency) {
		QueryPerformanceFrequency(&value);
		frequency = value.QuadPart;
	}
	QueryPerformanceCounter(&value);
	return value.QuadPart * 1000 / frequency;
}

static txBoolean pelliumMeter(txMachine* the, txU4 index)
{
	(void)index;
	pelliumArmStackReserve(the);
	if (the->pelliumTimeUp) {
		if (the->pelliumTimeUp(the->pelliumHost))
			return 0;
		the->pelliumTimeouts = 0;
		return 1;
	}
	return pelliumNow() < the->pelliumDeadline;
}

void PelliumXsStartMeter(xsMachine* machine)
{
	fxBeginMetering(machine, pelliumMeter, PelliumMeterInterval);
}

xsMachine* PelliumXsCreateMachine(const char* name, const PelliumXsOptions* options)
{
	PelliumXsOptions none = { 0, C_NULL, C_NULL };
	txCreation creation = {
		1024 * 1024, /* initialChunkSize */
		1024 * 1024, /* incrementalChunkSize */
		8192, /* initialHeapCount */
		8192, /* incrementalHeapCount */
		32768, /* stackCount */
		2048, /* initialKeyCount */
		1024, /* incrementalKeyCount */
		1993, /* nameModulo */
		127, /* symbolModulo */
		32 * 1024, /* parserBufferSize */
		1993, /* parserTableModulo */
		0, /* staticSize */
	};
	txMachine* the = fxCreateMachine(&creation, (txString)(name ? name : "pellium"), (void*)(options ? options : &none), XS_NO_ID);
	if (!the)
		return C_NULL;
	the->context = C_NULL;
	the->pelliumStackReserveBottom = the->stackBottom;
	the->stackBottom += PelliumStackReserveSlots;
	the->pelliumCStackLimit = the->stackLimit;
	return the;
}

void PelliumXsDeleteMachine(xsMachine* machine)
{
	if (machine) {
		txMachine* the = machine;
		the->stackBottom = (txSlot*)the->pelliumStackReserveBottom;
		fxDeleteMachine(the);
	}
}

static char* pelliumCopyText(txMachine* the, txSlot* slot)
{
	char* copy = C_NULL;
	mxTry(the) {
		mxPushSlot(slot);
		txString string = fxToString(the, the->stack);
		size_t size = c_strlen(string) + 1;
		copy = (char*)c_malloc(size);
		if (copy)
			c_memcpy(copy, string, size);
		mxPop();
	}
	mxCatch(the) {
		static const char failed[] = "(a value that cannot be converted to a string)";
		copy = (char*)c_malloc(sizeof(failed));
		if (copy)
			c_memcpy(copy, failed, sizeof(failed));
	}
	return copy;
}

/* Begins a host call: the time limit, a stack reserve ready again. */
static void pelliumBegin(txMachine* the, unsigned timeLimitMs)
{
	the->pelliumAbortStatus = PELLIUM_XS_OK;
	pelliumArmStackReserve(the);
	the->pelliumDeadline = timeLimitMs ? pelliumNow() + timeLimitMs : 0;
}

/* What a host call gave: the machine's abort status, else the exception. */
static PelliumXsStatus pelliumEnd(txMachine* the, int threw, char** text)
{
	PelliumXsStatus status = (PelliumXsStatus)the->pelliumAbortStatus;
	if (status == PELLIUM_XS_OK && threw)
		status = PELLIUM_XS_EXCEPTION;
	the->pelliumAbortStatus = PELLIUM_XS_OK;
	the->pelliumDeadline = 0;
	pelliumArmStackReserve(the);
	if (status != PELLIUM_XS_OK && status != PELLIUM_XS_EXCEPTION && text && !*text) {
		static const char* const messages[] = { "", "", "script ran too long", "out of memory", "stack exhausted", "script engine failure" };
		const char* message = messages[status];
		*text = (char*)c_malloc(c_strlen(message) + 1);
		if (*text)
			c_strcpy(*text, message);
	}
	return status;
}

PelliumXsStatus PelliumXsEvaluate(xsMachine* machine, const char* source, size_t length, unsigned timeLimitMs, char** text)
{
	txMachine* host = machine;
	volatile int threw = 0;
	if (text)
		*text = C_NULL;
	pelliumBegin(host, timeLimitMs);
	xsBeginHost(machine);
	{
		xsVars(1);
		if (timeLimitMs)
			fxBeginMetering(the, pelliumMeter, PelliumMeterInterval);
		mxTry(the) {
			txSlot* program = mxProgram.value.reference;
			txSlot* realm = mxModuleInstanceInternal(program)->value.module.realm;
			txStringCStream stream;
			stream.buffer = (txString)source;
			stream.offset = 0;
			stream.size = (txSize)length;
			fxRunScript(the, fxParseScript(the, &stream, fxStringCGetter, mxProgramFlag | mxDebugFlag),
				mxRealmGlobal(realm), C_NULL, mxRealmClosures(realm)->value.reference, C_NULL, program);
			mxPullSlot(&xsVar(0));
			if (text)
				*text = pelliumCopyText(the, &xsVar(0));
		}
		mxCatch(the) {
			threw = 1;
			if (text && the->pelliumAbortStatus == PELLIUM_XS_OK)
				*text = pelliumCopyText(the, &mxException);
			mxException.kind = XS_UNDEFINED_KIND;
		}
		fxEndMetering(the);
	}
	xsEndHost(machine);
	fxEndMetering(host);
	return pelliumEnd(host, threw, text);
}

static int pelliumJobsWaiting(txMachine* the)
{
	return mxPendingJobs.value.reference->next != C_NULL;
}

PelliumXsStatus PelliumXsRunJobs(xsMachine* machine, unsigned timeLimitMs, char** text)
{
	txMachine* host = machine;
	volatile int threw = 0;
	if (text)
		*text = C_NULL;
	pelliumBegin(host, timeLimitMs);
	host->pelliumJobsPending = 0;
	xsBeginHost(machine);
	{
		if (timeLimitMs)
			fxBeginMetering(the, pelliumMeter, PelliumMeterInterval);
		mxTry(the) {
			/* Jobs queue jobs: run until the queue stays empty. */
			do
				fxRunPromiseJobs(the);
			while (pelliumJobsWaiting(the));
		}
		mxCatch(the) {
			threw = 1;
			mxException.kind = XS_UNDEFINED_KIND;
		}
		fxEndMetering(the);
	}
	xsEndHost(machine);
	fxEndMetering(host);
	host->pelliumJobsPending = pelliumJobsWaiting(host);
	return pelliumEnd(host, threw, text);
}

int PelliumXsJobsPending(xsMachine* machine)
{
	return machine->pelliumJobsPending;
}

void PelliumXsCollect(xsMachine* machine)
{
	xsBeginHost(machine);
	fxCollect(the, XS_COMPACT_FLAG);
	xsEndHost(machine);
}

size_t PelliumXsMemoryUsed(xsMachine* machine)
{
	return machine->pelliumMemoryUsed;
}

void PelliumXsDefineGlobalFunction(xsMachine* machine, const char* name, xsCallback callback, int length)
{
	xsBeginHost(machine);
	{
		xsVars(1);
		xsVar(0) = xsNewHostFunction(callback, length);
		xsSet(xsGlobal, xsID((txString)name), xsVar(0));
	}
	xsEndHost(machine);
}
