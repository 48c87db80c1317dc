export function LogoMark() {
  return (
    <span className="logo-mark">
      <img src="/logo-icon.svg" alt="Movra" width={48} height={48} />
    </span>
  );
}
