// The phone both phone scripts measure: a fresh context at 390×844, touch,
// three device pixels per CSS pixel, the processor slowed 4×.
export async function abrirTelefono(navegador) {
  const ctx = await navegador.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
  });
  const pagina = await ctx.newPage();
  const cdp = await ctx.newCDPSession(pagina);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  return { ctx, pagina, cdp };
}
