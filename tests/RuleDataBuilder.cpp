/*
 * Turns rule data bytes into loaded sets, and loaded trees or decoded tokens back into text or
 * bytes that a test can compare. Bytes pass through a temporary stream into a set, which is then
 * held until the process ends, so trees found in it stay valid. A listing walks a tree's compiled
 * program rather than its source record, so folded numbers and inlined rules show up in it.
 */
#include "RuleDataBuilder.h"

#include <vector>

#include "RuleTreeSet.h"

namespace fixture {

RuleTreeSet* KeepForever(RuleTreeSet* set) {
  // The vector is never deleted either, so no destructor runs at exit and the sets stay reachable.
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

Bytes Serialize(const TreeNode& node) {
  switch (node.GetType()) {
    case kOperatorToken:
      return Op(node.GetOperandMode(), node.GetOpcode());
    case kReservedToken:
      // The tag is not readable back; fixtures use 0.
      return Reserved(node.GetId(), 0, node.GetIndex());
    case kNumberToken:
      return Num(node.GetNumber());
    case kPciListToken: {
      Bytes b = U8(3) + U16(node.GetCount());
      // An empty list has a null value pointer, which this loop then never reads.
      for (unsigned i = 0; i < node.GetCount(); ++i) b += U16(node.GetValues()[i]);
      return b;
    }
    case kReferrerToken:
      return Ref(node.GetId());
  }
  return "?";
}

std::string Listing(const RuleTree& tree) {
  std::string text;
  const Instruction* program = tree.GetProgram();
  // Some instructions span several slots, such as a list with the address of its values behind it;
  // stepping by one would read that address as an instruction.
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
                (AddressAfter<const RuleTree>(&in) != nullptr ? " found" : " unresolved") +
                " charge " + std::to_string(in.word);
        break;
      case Step::kInline:
        item += " charge " + std::to_string(in.word);
        break;
      case Step::kLazyFirst:
      case Step::kLazyAndThen:
      case Step::kLazyOrThen:
      case Step::kLazyAnd:
      case Step::kLazyOr:
      case Step::kReturn:
        item += " " + std::to_string(in.word);
        break;
      case Step::kUnitReturn:
      case Step::kLazyFinish:
        if (in.word != 0) item += " charge " + std::to_string(in.word);
        break;
      default:
        // The R form: the reserved value (id.0), then the right operand.
        if (IsOperatorStep(in.step) && OperatorForm(in.step) == 2)
          item += " " + std::to_string(in.half) + ".0";
        // Form 0 takes both operands from the stack and prints none, as in "gt >".
        if (IsOperatorStep(in.step) && OperatorForm(in.step) != 0) {
          item += " " + std::to_string(in.word);
        }
        // `half` counts folded steps only in form 1 ("add 6 steps 1"); in form 2 it is the
        // reserved id, already printed ("reserved-gt 2.0 5").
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

// The set holds these bytes' rules alone, so a reference to any other rule lists as "unresolved".
std::string ListingOf(const Bytes& bytes, unsigned id) {
  return ListingOf(*LoadForever(bytes), id);
}

}  // namespace fixture
