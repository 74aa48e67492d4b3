#include "cli/model_file.hpp"

#include "cli/whole_file.hpp"
#include "console/system_reason.hpp"
#include "optimum/mip.hpp"

namespace tolvane {

std::string lp_model_text(const blend_instance& instance) {
  return text_written_to_name("modelo.lp", [&instance](const std::filesystem::path& name) {
    try {
      write_lp(instance, name);
    } catch (const lp_file_error& failure) {
      const std::filesystem::path system_folder = name.parent_path().parent_path();
      throw output_file_error(
          name, failure.error_number,
          std::string(failure.what()) + " na pasta temporaria " + system_folder.string() + ": " +
              system_reason(failure.error_number, refused_access::writing_file));
    }
  });
}

}  // namespace tolvane
