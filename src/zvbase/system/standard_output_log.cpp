/*
 * Writes log records as text to the outputs of the standard streams. The log keeps no state: each
 * write asks `StandardIo` for the sink that suits the level and sends it the whole formatted
 * record at once. The factory ignores its argument, so each log it makes behaves alike.
 */
#include "factories.h"
#include "log_text.h"
#include "zv/io/standard_io.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/factory.h"

namespace System {
namespace {

class StandardOutputLog : public Faces<Log> {
 public:
  void Write(const BaseString& message, Level level) override {
    GetSink(level)->Write(FormatRecordLine(message, level));
  }

  void WriteError(const BaseString& message, const Error& error, Level level) override {
    GetSink(level)->Write(FormatRecordLine(message, level) + FormatErrorLines(error));
  }

 private:
  static FacePtr<Io::Text::Sink> GetSink(Level level) {
    // The flag is false for `kInformation` alone; any other level selects the other output.
    return Object::CreateObject<StandardIo>()->GetOutput(level != Level::kInformation);
  }
};

struct StandardOutputLogFactory : Object::TableFactory<LogFactory> {
  StandardOutputLogFactory() { OfferSelf<LogFactory>(kStandardOutputClassId); }

  FacePtr<Log> Create(const BaseString& /*argument*/) override { return Make<StandardOutputLog>(); }
};

}  // namespace

FacePtr<BaseFace> MakeStandardOutputLogFactory() {
  return Object::MakeFactory<StandardOutputLogFactory>();
}

}  // namespace System
