// Every view but the home, and what only they use: the entry loads this as one
// chunk once the first cards are on screen, or sooner when one is asked for.
export { montarFormOrden } from './orden.js';
export { cargarClientes, abrirCliente } from './clientes.js';
export { montarInventario, cargarInventario } from './inventario.js';
export { abrirMenuNuevo } from './venta.js';
export { montarReportes, cargarReportes } from './reportes.js';
export { montarCaja } from './caja.js';
export { abrirAjustes, pintarConectar } from './ajustes.js';
export { montarDueno } from './dueno.js';
export { ofrecerPrimerUso } from './primer-uso.js';
