#include "RuleDataBuilder.h"

#include <vector>

#include "RuleTreeSet.h"

namespace fixture {

RuleTreeSet* KeepForever(RuleTreeSet* set) {
  static auto* kept = new std::vector<RuleTreeSet*>;
  if (set != nullptr) kept->push_back(set);
  return set;
}

RuleTreeSet* LoadForever(const Bytes& bytes) {
  FILE* stream = StreamOf(bytes);
  RuleTreeSet* set = KeepForever(new RuleTreeSet(stream));
  fclose(stream);
  return set;
}

Bytes Serialize(const Token* token) {
  switch (token->GetType()) {
    case kOperatorToken: {
      auto* op = static_cast<const tkOperator*>(token);
      return Op(op->GetOperandMode(), op->GetOpcode());
    }
    case kReservedToken: {
      // The tag is not readable back; fixtures use 0.
      auto* reserved = static_cast<const tkReserved*>(token);
      return Reserved(reserved->GetReservedId(), 0, reserved->GetIndex());
    }
    case kNumberToken:
      return Num(static_cast<const tkNumber*>(token)->GetNumber());
    case kPciListToken: {
      auto* list = static_cast<const tkPciList*>(token);
      Bytes b = U8(3) + U16(list->Count());
      for (unsigned i = 0; i < list->Count(); ++i) b += U16(list->GetValues()[i]);
      return b;
    }
    case kReferrerToken:
      return Ref(static_cast<const tkReferrer*>(token)->GetRuleId());
  }
  return "?";
}

std::string Listing(const RuleTree& tree) {
  std::string text;
  const Instruction* program = tree.GetProgram();
  for (size_t i = 0; i < tree.GetProgramSize(); i += InstructionWidth(program[i].step)) {
    const Instruction& in = program[i];
    std::string item = StepName(in.step);
    switch (in.step) {
      case Step::kNumber:
        item += " " + std::to_string(in.word);
        if (in.half != 0) item += " steps " + std::to_string(in.half);
        break;
      case Step::kList:
        item += " " + std::to_string(in.half);
        break;
      case Step::kReserved:
        item += " " + std::to_string(in.half) + "." + std::to_string(in.word);
        break;
      case Step::kReference:
        item += " " + std::to_string(in.half) +
                (AddressAfter<const RuleTree>(&in) != nullptr ? " found" : " unresolved");
        break;
      case Step::kLazyFirst:
      case Step::kLazyAndThen:
      case Step::kLazyOrThen:
      case Step::kLazyAnd:
      case Step::kLazyOr:
      case Step::kReturn:
        item += " " + std::to_string(in.word);
        break;
      default:
        // The R form: the reserved value (id.0), then the right operand.
        if (IsOperatorStep(in.step) && OperatorForm(in.step) == 2)
          item += " " + std::to_string(in.half) + ".0";
        if (IsOperatorStep(in.step) && OperatorForm(in.step) != 0) {
          item += " " + std::to_string(in.word);
        }
        if (IsOperatorStep(in.step) && OperatorForm(in.step) == 1 && in.half != 0) {
          item += " steps " + std::to_string(in.half);
        }
        break;
    }
    if (in.toDestination) item += " >";
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}

std::string ListingOf(const RuleTreeSet& set, unsigned id) {
  const RuleTree* tree = set.Find(id);
  return tree == nullptr ? "none" : Listing(*tree);
}

std::string ListingOf(const Bytes& bytes, unsigned id) {
  return ListingOf(*LoadForever(bytes), id);
}

}  // namespace fixture
