/*
 * Pairs a file created by class id with that file's own sink.
 */
#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"

namespace Io::Memory {

Sink::Sink() : file_(Object::CreateObject<File>(kFileClassId)), writer_(file_->GetSink()) {}

FacePtr<Sink> Sink::Create() { return Make<Sink>(); }

}  // namespace Io::Memory
