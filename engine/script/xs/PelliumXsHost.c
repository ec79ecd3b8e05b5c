/* What the realm needs of XS beyond xs.h: scripts parsed with a source name,
 * host instances with a prototype and a brand, variable-arity calls, the
 * origin of an error, the promise-job checkpoint and the rejections nobody
 * handled by then. Each function here either never throws or is called inside
 * a host frame with a try of the caller's. */
#include "xsAll.h"
#include "xsScript.h"

#include "PelliumXs.h"

/* Both fields stay in the machine for every later run, and the pelliumTimeUp callback takes the
   place of the deadline clock in pelliumMeter; nothing here turns metering on. */
void PelliumXsUseRealmMode(xsMachine* machine, int (*timeUp)(void* host))
{
	txMachine* the = machine;
	the->pelliumTimeUp = timeUp;
	the->pelliumRealmMode = 1;
}

/* The status is read and reset together, so a second call returns PELLIUM_XS_OK until the machine
   aborts again. */
int PelliumXsTakeAbortStatus(xsMachine* machine)
{
	txMachine* the = machine;
	int status = the->pelliumAbortStatus;
	the->pelliumAbortStatus = PELLIUM_XS_OK;
	return status;
}

/* The default script parser of XS, with the source's name given. */
static txScript* pelliumParse(txMachine* the, void* stream, txGetter getter, txUnsigned flags, const char* name)
{
	txParser _parser;
	txParser* parser = &_parser;
	txParserJump jump;
	txScript* script = NULL;
	fxInitializeParser(parser, the, the->parserBufferSize, the->parserTableModulo);
	/* Parse errors longjmp back to this jump, so setjmp returns nonzero, script stays NULL and
	   fxTerminateParser still releases the parser. */
	parser->firstJump = &jump;
	if (c_setjmp(jump.jmp_buf) == 0) {
		/* A null or empty name leaves parser->source as fxInitializeParser set it. */
		if (name && *name)
			parser->source = fxNewParserSymbol(parser, (txString)name);
		fxParserTree(parser, stream, getter, flags, NULL);
		fxParserHoist(parser);
		fxParserBind(parser);
		script = fxParserCode(parser);
	}
	fxTerminateParser(parser);
	return script;
}

void PelliumXsRunScript(xsMachine* machine, const char* source, size_t length, const char* name, xsSlot* result)
{
	txMachine* the = machine;
	/* Like PelliumXsEvaluate, the script runs in the program module's realm, with its global
	   object and global closures. Here errors propagate to the caller's try instead of being
	   caught. */
	txSlot* program = mxProgram.value.reference;
	txSlot* realm = mxModuleInstanceInternal(program)->value.module.realm;
	txStringCStream stream;
	stream.buffer = (txString)source;
	stream.offset = 0;
	stream.size = (txSize)length;
	fxRunScript(the, pelliumParse(the, &stream, fxStringCGetter, mxProgramFlag | mxDebugFlag, name),
		mxRealmGlobal(realm), C_NULL, mxRealmClosures(realm)->value.reference, C_NULL, program);
	/* fxRunScript leaves the completion value on the stack, and this moves it into result. */
	mxPullSlot(result);
}

void PelliumXsNewHost(xsMachine* machine, const xsSlot* prototype, void (*destructor)(void*), void* data, xsSlot* result)
{
	txMachine* the = machine;
	/* fxNewHostObject pushes the new instance. The slot after it is the host slot that holds the
	   destructor, which works as the instance's brand. */
	txSlot* instance = fxNewHostObject(the, destructor);
	instance->next->value.host.data = data;
	/* A null prototype, or one that is not an object, keeps the prototype fxNewHostObject gave. */
	if (prototype && prototype->kind == XS_REFERENCE_KIND)
		instance->value.instance.prototype = prototype->value.reference;
	mxPullSlot(result);
}

/* Walks the instance's leading internal properties. The first host slot found decides the result.
   It matches only a plain host slot, not a chunk or hooks slot, whose destructor equals the one
   given. */
static txSlot* pelliumHostSlot(const xsSlot* slot, void (*destructor)(void*))
{
	if (!slot || slot->kind != XS_REFERENCE_KIND)
		return C_NULL;
	txSlot* property = slot->value.reference->next;
	while (property && (property->flag & XS_INTERNAL_FLAG)) {
		if (property->kind == XS_HOST_KIND) {
			if (!(property->flag & (XS_HOST_CHUNK_FLAG | XS_HOST_HOOKS_FLAG)) && property->value.host.variant.destructor == destructor)
				return property;
			return C_NULL;
		}
		property = property->next;
	}
	return C_NULL;
}

void* PelliumXsHostData(const xsSlot* slot, void (*destructor)(void*))
{
	txSlot* host = pelliumHostSlot(slot, destructor);
	return host ? host->value.host.data : C_NULL;
}

void PelliumXsClearHostData(const xsSlot* slot, void (*destructor)(void*))
{
	txSlot* host = pelliumHostSlot(slot, destructor);
	/* The brand still matches afterwards, so later lookups find the instance but get null data. */
	if (host)
		host->value.host.data = C_NULL;
}

void* PelliumXsInstance(const xsSlot* slot)
{
	return slot && slot->kind == XS_REFERENCE_KIND ? slot->value.reference : C_NULL;
}

void PelliumXsFromInstance(void* instance, xsSlot* result)
{
	/* Builds the reference by hand with no flag, ID or link. The instance must still be alive,
	   since nothing here roots it. */
	txSlot* slot = result;
	slot->next = C_NULL;
	slot->flag = XS_NO_FLAG;
	slot->ID = XS_NO_ID;
	slot->kind = XS_REFERENCE_KIND;
	slot->value.reference = (txSlot*)instance;
}

int PelliumXsObjectKind(xsMachine* machine, const xsSlot* slot)
{
	txMachine* the = machine;
	if (!slot || slot->kind != XS_REFERENCE_KIND)
		return PELLIUM_XS_NOT_OBJECT;
	txSlot* instance = slot->value.reference;
	/* Callability is tested before array-ness, so any callable object reports PELLIUM_XS_FUNCTION. */
	if (fxIsCallable(the, (txSlot*)slot))
		return PELLIUM_XS_FUNCTION;
	if (fxIsArray(the, instance))
		return PELLIUM_XS_ARRAY;
	return PELLIUM_XS_OBJECT;
}

void PelliumXsCall(xsMachine* machine, const xsSlot* function, const xsSlot* self, const xsSlot* const* args, int count, xsSlot* result)
{
	txMachine* the = machine;
	int i;
	/* Checks room for the frame plus the arguments before anything is pushed. For example, with
	   count 2 it needs XS_FRAME_COUNT + 2 slots. */
	fxOverflow(the, -(XS_FRAME_COUNT + count), C_NULL, 0);
	/* The push order XS expects is this, then the function, then the call frame, then each
	   argument. The arguments are read through their pointers only while they are pushed. */
	mxPushSlot((txSlot*)self);
	mxPushSlot((txSlot*)function);
	mxCall();
	for (i = 0; i < count; i++)
		mxPushSlot((txSlot*)args[i]);
	mxRunCount(count);
	mxPullSlot(result);
}

void PelliumXsNew(xsMachine* machine, const xsSlot* constructor, const xsSlot* const* args, int count, xsSlot* result)
{
	txMachine* the = machine;
	int i;
	/* Same shape as PelliumXsCall, with mxNew standing in for this and mxCall. */
	fxOverflow(the, -(XS_FRAME_COUNT + count), C_NULL, 0);
	mxPushSlot((txSlot*)constructor);
	mxNew();
	for (i = 0; i < count; i++)
		mxPushSlot((txSlot*)args[i]);
	mxRunCount(count);
	mxPullSlot(result);
}

int PelliumXsErrorOrigin(xsMachine* machine, const xsSlot* error, char* path, size_t pathSize, int* line)
{
	txMachine* the = machine;
	if (!error || error->kind != XS_REFERENCE_KIND)
		return 0;
	/* The error's first property must be its internal error slot, whose reference lists the trace
	   entries. */
	txSlot* internal = error->value.reference->next;
	if (!internal || internal->kind != XS_ERROR_KIND || !internal->value.reference)
		return 0;
	txSlot* frame = internal->value.reference->next;
	for (; frame; frame = frame->next) {
		/* The first entry with an ID gives the origin: the ID's name fills path up to pathSize,
		   and the entry's key sum gives the line. When 0 is returned, *line is left unwritten. */
		if (frame->ID != XS_NO_ID) {
			fxIDToString(the, frame->ID, path, (txSize)pathSize);
			*line = (int)frame->value.key.sum;
			return 1;
		}
	}
	return 0;
}

static int pelliumJobsWaiting(txMachine* the)
{
	return mxPendingJobs.value.reference->next != C_NULL;
}

void PelliumXsRunJobsHere(xsMachine* machine)
{
	txMachine* the = machine;
	/* Jobs may queue further jobs, so this loops until the pending list is empty. If a job throws,
	   the loop ends before the flag is cleared. */
	while (pelliumJobsWaiting(the))
		fxRunPromiseJobs(the);
	the->pelliumJobsPending = 0;
}

void PelliumXsDropJobs(xsMachine* machine)
{
	txMachine* the = machine;
	/* Both the pending and the running lists are cut, so no queued job runs. */
	mxPendingJobs.value.reference->next = C_NULL;
	mxRunningJobs.value.reference->next = C_NULL;
	the->pelliumJobsPending = 0;
}

void PelliumXsTakeRejections(xsMachine* machine, xsSlot* array)
{
	txMachine* the = machine;
	txSlot* list = &mxUnhandledPromises;
	txSlot** address = &list->value.reference->next;
	txSlot* slot;
	txIndex index = 0;
	/* Entries come in pairs: a weak reference to the promise, then its reason. Each pair is
	   unlinked before its stores. */
	while ((slot = *address)) {
		txSlot* promise = slot->value.weakRef.target;
		txSlot* reason = slot->next;
		*address = reason->next;
		mxPushSlot(reason);
		mxPushSlot(array);
		/* Indices restart at 0 on each call. Two rejections fill indices 0 through 3, with the
		   reason at the odd index. */
		mxSetIndex(index + 1);
		mxPop();
		if (promise) {
			mxPushReference(promise);
		}
		else
			mxPushUndefined();
		mxPushSlot(array);
		mxSetIndex(index);
		mxPop();
		index += 2;
	}
}

void PelliumXsAssign(xsSlot* root, const xsSlot* value)
{
	txSlot* to = root;
	const txSlot* from = value;
	/* next is left untouched because it carries the xsRemember link, which plain assignment would
	   overwrite. */
	to->flag = from->flag;
	to->kind = from->kind;
	to->value = from->value;
}

void* PelliumXsSwapHostJump(xsMachine* machine, void* jump)
{
	txMachine* the = machine;
	/* The caller keeps the returned jump and restores it when its host call ends, so jumps nest
	   like a stack. fxAbort unwinds to this jump on a repeated time-out. */
	void* previous = the->pelliumHostJump;
	the->pelliumHostJump = jump;
	return previous;
}

/* Function.prototype.toString as browsers print functions without their
 * source: "function name() { [native code] }" for the engine's own, and
 * "[ecmascript code]" in its place for script's (XS keeps no source text). */
void PelliumXsFunctionToString(xsMachine* machine)
{
	txMachine* the = machine;
	txSlot* instance;
	int native = 1;
	if (!mxIsReference(mxThis) || !fxIsCallable(the, mxThis))
		mxTypeError("Function.prototype.toString requires that 'this' be a Function");
	instance = mxThis->value.reference;
	/* A callable that is not an ordinary function instance keeps native = 1. */
	if (mxIsFunction(instance)) {
		txSlot* code = mxFunctionInstanceCode(instance);
		native = code->kind == XS_CALLBACK_KIND || code->kind == XS_CALLBACK_X_KIND;
	}
	fxStringX(the, mxResult, "function ");
	mxPushSlot(mxThis);
	/* The name is read as a property, so a getter may run. Only a string name is appended, so f
	   prints as "function f() { [ecmascript code] }" and a nameless one as "function () ...". */
	mxGetID(mxID(_name));
	if (the->stack->kind == XS_STRING_KIND || the->stack->kind == XS_STRING_X_KIND)
		fxConcatString(the, mxResult, the->stack);
	mxPop();
	fxConcatStringC(the, mxResult, native ? "() { [native code] }" : "() { [ecmascript code] }");
}
