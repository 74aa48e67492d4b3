/*
 * Turns an error number into words in two steps: first the numbers worded for every access, then
 * those worded for files alone. Whatever neither step knows ends as the bare number, so the result
 * is never empty. Two flags drawn from the access pick between wordings where one number needs
 * two.
 */
#include "console/system_reason.hpp"

#include <cerrno>

namespace tolvane {

std::string system_reason(int error_number, refused_access access) {
  const bool stream =
      access == refused_access::reading_stream || access == refused_access::writing_stream;
  const bool reading =
      access == refused_access::reading_stream || access == refused_access::reading_file;
  switch (error_number) {
    // A failure may come without a number: the output buffer clears errno before each write, so a
    // refusal that sets none arrives here as 0.
    case 0:
      return "motivo desconhecido";
    case EACCES:
    case EPERM:
      return "permissao negada";
    case ENOENT:
      return "a pasta nao existe";
    case ENOTDIR:
      return "o caminho nao e uma pasta";
    case EISDIR:
      // For a stream the directory is what was given as standard input or output; for a file it is
      // what the path names.
      return stream ? "e um diretorio" : "e uma pasta";
    case EROFS:
      return "sistema de arquivos somente para leitura";
    case ENOSPC:
      return "sem espaco no dispositivo";
    case EDQUOT:
      return "cota de disco excedida";
    case EFBIG:
      return "arquivo grande demais";
    case EIO:
      return "erro de entrada e saida";
    case ENAMETOOLONG:
      return "nome longo demais";
    case EEXIST:
      return "o nome ja existe";
    case EPIPE:
      return "o pipe nao tem mais leitor";
    case EBADF:
      return reading ? "descritor fechado ou nao aberto para leitura"
                     : "descritor fechado ou nao aberto para escrita";
    case EAGAIN:
      return reading ? "a entrada nao tem dados agora" : "a saida nao aceita dados agora";
    case EINTR:
      return reading ? "leitura interrompida por um sinal" : "escrita interrompida por um sinal";
    // Not final yet: a file access still has the second table to go through.
    default:
      break;
  }
  if (!stream) {
    // Numbers that only opening, reading, making or replacing a named file gives; a stream
    // keeps the words it has always had for them.
    switch (error_number) {
      case ELOOP:
        return "links simbolicos demais no caminho";
      case EMFILE:
      case ENFILE:
        return "arquivos abertos demais";
      case ENOMEM:
        return "falta memoria no sistema";
      case ENXIO:
      case ENODEV:
        return "dispositivo ou socket que nao pode ser aberto";
      // Same words as EFBIG, but for files only; a stream gets the number instead.
      case EOVERFLOW:
        return "arquivo grande demais";
      case EINVAL:
        return reading ? "o arquivo nao aceita ser lido assim"
                       : "o arquivo nao aceita ser gravado assim";
      case ESTALE:
        return "arquivo de rede que nao existe mais";
      case ETXTBSY:
        return "arquivo ocupado";
      case EMLINK:
        return "links demais para o arquivo";
      case ENOTEMPTY:
        return "a pasta nao esta vazia";
      case EXDEV:
        return "o caminho passa para outro sistema de arquivos";
      default:
        break;
    }
  }
  // With ELOOP, 40 on common Linux systems, a file access has returned above, while a stream gets
  // "erro 40 do sistema".
  return "erro " + std::to_string(error_number) + " do sistema";
}

}  // namespace tolvane
