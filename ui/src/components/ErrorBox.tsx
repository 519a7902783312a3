/** One message in a red box; it has no close control. */
export function ErrorBox({ message }: { message: string }) {
  return (
    <div class="error-box" role="alert">
      <p>{message}</p>
    </div>
  );
}
